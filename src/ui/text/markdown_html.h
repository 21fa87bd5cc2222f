#pragma once

#include <QCache>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace orvane {

// The colours and the code face of a rendered reply.
struct MarkdownStyle {
    QColor accent;       // block quote bar, links
    QColor accentSoft;   // fill behind inline code
    QColor terminal;     // fill of code blocks
    QColor terminalText; // text of code blocks
    QColor border;       // table rules
    // The embedded monospace face, used where "Consolas" is missing.
    QString monoFamily;

    [[nodiscard]] QString key() const;
};

// The bars of the block quotes in a document laid out from markdownToHtml.
[[nodiscard]] QList<QRectF> quoteBarRects(const QTextDocument *document);

// Markdown (GitHub dialect, Qt's own parser) as rich text for a read-only
// TextEdit: code blocks in a terminal box, inline code on a tint, block
// quotes with a bar, headings 1 to 3, tables with a bold header row. The body
// carries no font of its own, so the TextEdit's font and colour apply.
[[nodiscard]] QString markdownToHtml(const QString &markdown, const MarkdownStyle &style);

// A rendered reply (markdownToHtml) cut into pieces of whole top-level
// blocks of about `pieceCharacters` characters each, so that a text item can
// take a long reply a piece at a time: the first piece is a document of its
// own, every next one goes in at its end (appendRenderedPiece), and together
// they make the same document as the whole HTML. A list is never cut. A
// reply shorter than one piece stays whole.
[[nodiscard]] QStringList splitRenderedHtml(const QString &html, qsizetype pieceCharacters);
// Adds a piece after the first at the end of `document`.
void appendRenderedPiece(QTextDocument *document, const QString &piece);

// The reply bubbles' renderer, reachable from QML as `Markdown`. Results are
// cached: a long conversation re-creates its bubbles while it scrolls.
class MarkdownRenderer : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Markdown)
    QML_SINGLETON

    // How long after a scroll replies still fill by pieces (see scrolledLately).
    Q_PROPERTY(int scrollQuietMs MEMBER m_scrollQuietMs NOTIFY scrollQuietMsChanged)

public:
    explicit MarkdownRenderer(QObject *parent = nullptr);

    Q_INVOKABLE QString toHtml(const QString &markdown, const QColor &accent, const QColor &accentSoft,
                               const QColor &terminal, const QColor &terminalText, const QColor &border,
                               const QString &monoFamily);
    // Where the view draws the bars of the block quotes of rendered text: one
    // rectangle per quote, in the text item's coordinates.
    Q_INVOKABLE QVariantList quoteBars(QQuickTextDocument *document) const;
    // Called on each change of a reply's text item: once it holds a table,
    // the item draws all its text, not only the lines it finds in view. Qt
    // draws only those for a text of more than 10 000 characters and places
    // the cells of a table wrongly when it does, so a table cut by the top of
    // the list would show its borders and no text.
    Q_INVOKABLE void drawTablesWhole(QQuickItem *textItem) const;
    // Adds plain text at the end of a text item's document, as one block (the
    // text's last line break ends it): a long text goes in by slices, each
    // laid out on its own.
    Q_INVOKABLE void appendText(QQuickTextDocument *document, const QString &text);
    // A slice as one block of a text item: its inner line breaks become line
    // separators (same length, same look); a last line break stays and ends it.
    Q_INVOKABLE QString asOneBlock(const QString &slice) const;
    // Adds a piece of a rendered reply (splitRenderedHtml) at the end of a
    // text item's document.
    Q_INVOKABLE void appendHtml(QQuickTextDocument *document, const QString &piece);
    // Makes the first piece the whole of the document again.
    Q_INVOKABLE void restartHtml(QQuickTextDocument *document, const QString &firstPiece);
    // Whether a text item that fills by pieces may add one now. Filling shares
    // a budget of kFillBudgetMs in every kFillWindowMs, so that bubbles
    // filling at once leave each frame its time.
    Q_INVOKABLE bool mayFill();
    // A list of replies was scrolled (not by itself, to follow its end).
    Q_INVOKABLE void noteScroll();
    // A list was scrolled within scrollQuietMs: a reply built now fills by
    // pieces; otherwise (a task opened, new messages at the end) it is shown
    // whole in its first frame.
    Q_INVOKABLE bool scrolledLately() const;

    // Above this many characters a text is shown as it stands: the parser's
    // time and the layout's grow faster than the text.
    static constexpr qsizetype kMaxMarkdownLength = 50'000;
    // The cache's bound, in characters of HTML kept.
    static constexpr qsizetype kCacheCharacters = 8'000'000;
    static constexpr qreal kQuoteBarWidth = 3;
    static constexpr qint64 kFillWindowMs = 16;
    static constexpr qint64 kFillBudgetMs = 5;
    static constexpr int kScrollQuietMs = 500;

Q_SIGNALS:
    void scrollQuietMsChanged();

private:
    // Time taken by a fill step, counted against the budget.
    void spent(qint64 nanoseconds);

    QCache<QString, QString> m_cache;
    QElapsedTimer m_fillWindow;
    QElapsedTimer m_lastScroll;
    int m_scrollQuietMs = kScrollQuietMs;
    qint64 m_fillSpent = 0;
};

} // namespace orvane
