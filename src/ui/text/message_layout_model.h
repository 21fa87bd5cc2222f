#pragma once

#include "ui/text/markdown_html.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QIdentityProxyModel>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

namespace orvane {

// A message's body as the bubble lays it out: the reply's rich text, and the
// width and height its text item takes at the widest width allowed.
struct MessageLayout {
    QString richText; // empty for a user's plain text
    // The reply's rich text in pieces (splitRenderedHtml): a bubble built
    // while the list scrolls takes a long reply a piece at a time.
    QStringList richPieces;
    qreal width = 0;
    qreal height = 0;
};

// Lays a message out as the bubble's text item would: same margins, wrap
// and metrics. Reentrant: the layout model calls it in its worker threads.
[[nodiscard]] MessageLayout layOutMessage(const QString &text, bool rich, const MarkdownStyle &style, const QFont &font,
                                          qreal maxWidth, const QString &renderedHtml = {},
                                          const QStringList &renderedPieces = {});

// The conversation with each message's body rendered and measured off the UI
// thread: a row asked for (the list builds its bubble) gets its Markdown
// styled and its size measured in a worker, with its neighbours, the last
// asked first; the answer arrives as a change of the row. Until then the row
// offers an estimate of its height and no rich text, so the list never waits
// for the layout of long replies. Sizes are kept per text for the current
// width, font and colours; rendered rich text in a bounded cache. A plain
// text past the Markdown limit is never measured here: the bubble's text
// item, which fills it in slices, gives its size.
class MessageLayoutModel : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ELEMENT

    // The widest a bubble's text may be.
    Q_PROPERTY(qreal textWidth READ textWidth WRITE setTextWidth NOTIFY settingsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY settingsChanged)
    // The reply colours and code face (see MarkdownStyle).
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY settingsChanged)
    Q_PROPERTY(QColor accentSoft READ accentSoft WRITE setAccentSoft NOTIFY settingsChanged)
    Q_PROPERTY(QColor terminal READ terminal WRITE setTerminal NOTIFY settingsChanged)
    Q_PROPERTY(QColor terminalText READ terminalText WRITE setTerminalText NOTIFY settingsChanged)
    Q_PROPERTY(QColor border READ border WRITE setBorder NOTIFY settingsChanged)
    Q_PROPERTY(QString monoFamily READ monoFamily WRITE setMonoFamily NOTIFY settingsChanged)
    // Layouts asked for and not yet done.
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)

public:
    enum Role {
        RichTextRole = Qt::UserRole + 100, // "richText": a reply's HTML; "" until rendered (text)
        BodyWidthRole,                     // "bodyWidth": the text's width (real)
        BodyHeightRole,                    // "bodyHeight": the text's height, or an estimate (real)
        MeasuredRole,                      // "measured": width and height are exact (bool)
        // "plainText": shown as plain text (a user's, or a reply past the Markdown limit) (bool)
        PlainTextRole,
        // "richPieces": the reply's HTML in pieces that add up to it; empty until rendered (list of text)
        RichPiecesRole,
    };
    Q_ENUM(Role)

    explicit MessageLayoutModel(QObject *parent = nullptr);
    ~MessageLayoutModel() override;

    void setSourceModel(QAbstractItemModel *source) override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] qreal textWidth() const { return m_textWidth; }
    void setTextWidth(qreal width);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] QColor accent() const { return m_style.accent; }
    void setAccent(const QColor &colour);
    [[nodiscard]] QColor accentSoft() const { return m_style.accentSoft; }
    void setAccentSoft(const QColor &colour);
    [[nodiscard]] QColor terminal() const { return m_style.terminal; }
    void setTerminal(const QColor &colour);
    [[nodiscard]] QColor terminalText() const { return m_style.terminalText; }
    void setTerminalText(const QColor &colour);
    [[nodiscard]] QColor border() const { return m_style.border; }
    void setBorder(const QColor &colour);
    [[nodiscard]] QString monoFamily() const { return m_style.monoFamily; }
    void setMonoFamily(const QString &family);
    [[nodiscard]] int pending() const { return int(m_pending.size()); }

    // Texts up to this long are laid out when asked: cheaper than a round trip.
    static constexpr qsizetype kInlineCharacters = 1'000;
    // Rows beside an asked one that are laid out with it, each way.
    static constexpr int kPrefetchRows = 6;
    // The rendered rich text kept, in characters.
    static constexpr qsizetype kCacheCharacters = 8'000'000;
    // About this many characters of a reply's document go into one piece:
    // a bubble adds a piece in a few milliseconds.
    static constexpr qsizetype kPieceCharacters = 500;

Q_SIGNALS:
    void settingsChanged();
    void pendingChanged();

private:
    struct Key {
        QString text;
        bool rich = false;
        friend bool operator==(const Key &a, const Key &b) { return a.rich == b.rich && a.text == b.text; }
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHash(key.text, seed) ^ size_t(key.rich); }
    };
    struct Size {
        qreal width = 0;
        qreal height = 0;
    };
    struct Rendered {
        QString html;
        QStringList pieces;
    };

    [[nodiscard]] Key keyAt(int row) const;
    template<typename T>
    void change(T &field, const T &value, bool styleChanged);
    [[nodiscard]] qreal estimatedHeight(const QString &text) const;
    // A plain text past the Markdown limit: sized by the bubble's text item.
    [[nodiscard]] static bool leftToTheTextItem(const Key &key);
    // Queues the layout of `row` and of its neighbours; the row itself first.
    void request(int row) const;
    void enqueue(int row, const Key &key) const;
    void notifyPending() const;
    void finished(int generation, const Key &key, const MessageLayout &layout);
    void keepRendered(const Key &key, const MessageLayout &layout) const;
    // The width, font or colours changed: every size is measured again.
    void invalidate(bool styleChanged);

    qreal m_textWidth = 0;
    QFont m_font;
    MarkdownStyle m_style;

    // Bumped by every change that makes the measures stale; a worker's
    // answer of an older generation is dropped.
    int m_generation = 0;
    std::shared_ptr<std::atomic<int>> m_liveGeneration = std::make_shared<std::atomic<int>>(0);
    mutable QHash<Key, Size> m_sizes;
    mutable QCache<Key, Rendered> m_rendered;
    // Rows waiting for each queued layout.
    mutable QHash<Key, QList<int>> m_pending;
    mutable int m_nextPriority = 0;
    mutable bool m_pendingNotified = false;
    mutable QThreadPool m_pool;
};

} // namespace orvane
