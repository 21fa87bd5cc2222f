#include "ui/text/markdown_html.h"

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QPair>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace orvane {

namespace {

constexpr int kCodePixelSize = 13;
// Lists or quotes nested deeper than this are no prose: their layout takes
// time that grows with the depth, so such a text is shown as it stands.
constexpr int kMaxNesting = 16;
// Headings 1 to 3; deeper ones look like the third.
constexpr int kHeadingPixelSizes[] = {20, 17, 15};
constexpr qreal kBoxPadding = 10;
constexpr qreal kBoxGap = 6;
constexpr qreal kQuoteBarWidth = MarkdownRenderer::kQuoteBarWidth;
constexpr qreal kQuoteGap = 11;

bool isCodeBlock(const QTextBlockFormat &format)
{
    // Fenced blocks carry their fence, indented ones an empty language.
    return format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage);
}

int quoteLevel(const QTextBlockFormat &format)
{
    return format.intProperty(QTextFormat::BlockQuoteLevel);
}

bool isInlineCode(const QTextCharFormat &format)
{
    return format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QLatin1String("monospace"));
}

QStringList codeFamilies(const MarkdownStyle &style)
{
    QStringList families{QStringLiteral("Consolas")};
    if (!style.monoFamily.isEmpty() && !families.contains(style.monoFamily)) {
        families << style.monoFamily;
    }
    families << QStringLiteral("monospace");
    return families;
}

QTextFrame *frameOf(const QTextBlock &block)
{
    return QTextCursor(block).currentFrame();
}

// Applies `change` to the character format of each fragment of the block.
template<typename Change>
void restyleFragments(QTextDocument &doc, const QTextBlock &block, Change change)
{
    QList<QPair<QTextCursor, QTextCharFormat>> edits;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) {
            continue;
        }
        QTextCharFormat format = fragment.charFormat();
        if (!change(format)) {
            continue;
        }
        QTextCursor cursor(&doc);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        edits.append({cursor, format});
    }
    // Fragments are recomputed after each edit; the cursors stay valid.
    for (auto &[cursor, format] : edits) {
        cursor.setCharFormat(format);
    }
}

void styleCharacters(QTextDocument &doc, const MarkdownStyle &style)
{
    const QStringList families = codeFamilies(style);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        const int heading = blockFormat.headingLevel();
        if (isCodeBlock(blockFormat)) {
            blockFormat.setBackground(style.terminal);
            // A bubble cannot scroll sideways: long lines wrap in the box.
            blockFormat.setNonBreakableLines(false);
            blockFormat.setTopMargin(0);
            blockFormat.setBottomMargin(0);
            QTextCursor(block).setBlockFormat(blockFormat);
            const auto code = [&](QTextCharFormat &format) {
                format.setFontFamilies(families);
                format.setFontFixedPitch(true);
                format.setProperty(QTextFormat::FontPixelSize, kCodePixelSize);
                format.setForeground(style.terminalText);
                return true;
            };
            restyleFragments(doc, block, code);
            QTextCharFormat blockChars = block.charFormat();
            code(blockChars);
            QTextCursor(block).setBlockCharFormat(blockChars);
        } else if (heading > 0) {
            const int size = kHeadingPixelSizes[qBound(1, heading, 3) - 1];
            blockFormat.setTopMargin(heading == 1 ? 12 : 10);
            blockFormat.setBottomMargin(4);
            QTextCursor(block).setBlockFormat(blockFormat);
            restyleFragments(doc, block, [&](QTextCharFormat &format) {
                // The parser's relative size ("xx-large") would win over ours in the HTML.
                format.clearProperty(QTextFormat::FontSizeAdjustment);
                format.setProperty(QTextFormat::FontPixelSize, size);
                format.setFontWeight(QFont::Bold);
                if (isInlineCode(format)) {
                    format.setFontFamilies(families);
                    format.setBackground(style.accentSoft);
                }
                return true;
            });
        } else {
            restyleFragments(doc, block, [&](QTextCharFormat &format) {
                if (format.isAnchor()) {
                    // The parser's link blue is unreadable on the dark surface.
                    format.setForeground(style.accent);
                    return true;
                }
                if (isInlineCode(format)) {
                    format.setFontFamilies(families);
                    format.setProperty(QTextFormat::FontPixelSize, kCodePixelSize);
                    format.setBackground(style.accentSoft);
                    return true;
                }
                return false;
            });
        }
    }
}

void collectTables(QTextFrame *frame, QList<QTextTable *> &tables)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            tables.append(table);
        }
        collectTables(child, tables);
    }
}

void styleTables(QTextDocument &doc, const MarkdownStyle &style)
{
    QList<QTextTable *> tables;
    collectTables(doc.rootFrame(), tables);
    for (QTextTable *table : tables) {
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(style.border);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(6);
        format.setTopMargin(kBoxGap);
        format.setBottomMargin(kBoxGap);
        table->setFormat(format);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                QTextCursor cursor = cell.firstCursorPosition();
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                QTextBlockFormat blockFormat;
                blockFormat.setTopMargin(0);
                blockFormat.setBottomMargin(0);
                cursor.mergeBlockFormat(blockFormat);
                // Every header cell is bold, whatever the parser made of each.
                if (row == 0) {
                    QTextCharFormat bold;
                    bold.setFontWeight(QFont::Bold);
                    cursor.mergeCharFormat(bold);
                    cursor.mergeBlockCharFormat(bold);
                }
            }
        }
    }
}

struct Run {
    int first;
    int last;
    bool quote;
};

// Code blocks and block quotes at the top of the document, each run of
// consecutive blocks once. Code inside lists, tables and quotes keeps the
// plain block background of the first pass.
QList<Run> collectRuns(QTextDocument &doc)
{
    QList<Run> runs;
    QTextFrame *root = doc.rootFrame();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const bool quote = quoteLevel(format) > 0;
        const bool code = !quote && isCodeBlock(format) && !block.textList();
        if ((!quote && !code) || frameOf(block) != root) {
            continue;
        }
        const int number = block.blockNumber();
        if (!runs.isEmpty() && runs.last().quote == quote && runs.last().last == number - 1) {
            runs.last().last = number;
        } else {
            runs.append({number, number, quote});
        }
    }
    return runs;
}

// Moves the run's blocks into a new one-cell table.
QTextTable *wrapInTable(QTextDocument &doc, const Run &run, const QTextTableFormat &format)
{
    const QTextBlock first = doc.findBlockByNumber(run.first);
    const QTextBlock last = doc.findBlockByNumber(run.last);
    const QTextBlockFormat firstFormat = first.blockFormat();
    const QTextCharFormat firstChars = first.charFormat();
    const bool firstInList = first.textList() != nullptr;
    QTextCursor cursor(&doc);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const QTextDocumentFragment content = cursor.selection();
    cursor.removeSelectedText();
    // The emptied block would stay above the table as an empty line: join it
    // to the paragraph before. Beside another table, or at the start, it stays
    // plain (and the HTML leaves such a block out).
    const QTextBlock emptied = cursor.block();
    const QTextBlock previous = emptied.previous();
    if (previous.isValid() && frameOf(previous) == frameOf(emptied)
        && previous.position() + previous.length() == emptied.position()) {
        cursor.deletePreviousChar();
    } else {
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
    }
    QTextTable *table = cursor.insertTable(1, 1, format);
    QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
    cell.insertFragment(content);
    // The cell's own block took the place of the first one, and its format.
    if (!firstInList) {
        QTextCursor start = table->cellAt(0, 0).firstCursorPosition();
        start.setBlockFormat(firstFormat);
        start.setBlockCharFormat(firstChars);
    }
    return table;
}

void wrapRuns(QTextDocument &doc, const MarkdownStyle &style)
{
    const QList<Run> runs = collectRuns(doc);
    // From the end, so that the block numbers of the runs still to do hold.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        QTextTableFormat format;
        format.setBorder(0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        format.setCellSpacing(0);
        format.setTopMargin(kBoxGap);
        format.setBottomMargin(kBoxGap);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        if (!it->quote) {
            format.setCellPadding(kBoxPadding);
            format.setBackground(style.terminal);
            wrapInTable(doc, *it, format);
            continue;
        }
        // The bar is drawn by the view over the cell's left padding (a text
        // item draws cell fills per paragraph, not as one column).
        format.setCellPadding(0);
        QTextTable *table = wrapInTable(doc, *it, format);
        const QTextTableCell cell = table->cellAt(0, 0);
        QTextTableCellFormat body = cell.format().toTableCellFormat();
        body.setLeftPadding(kQuoteBarWidth + kQuoteGap);
        body.setTopPadding(2);
        body.setBottomPadding(2);
        table->cellAt(0, 0).setFormat(body);
        // The parser indents quotes on both sides; the bar does that now.
        for (QTextBlock block = cell.firstCursorPosition().block();
             block.isValid() && block.position() <= cell.lastCursorPosition().position(); block = block.next()) {
            QTextBlockFormat blockFormat = block.blockFormat();
            blockFormat.setLeftMargin(kQuoteGap * std::max(0, quoteLevel(blockFormat) - 1));
            blockFormat.setRightMargin(0);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
    }
}

// No gap above the first block or below the last one: the bubble pads.
void trimOuterMargins(QTextDocument &doc)
{
    QTextBlock first = doc.begin();
    if (first.isValid() && frameOf(first) == doc.rootFrame()) {
        QTextBlockFormat format = first.blockFormat();
        format.setTopMargin(0);
        QTextCursor(first).setBlockFormat(format);
    }
    QTextBlock last = doc.lastBlock();
    if (last.isValid() && frameOf(last) == doc.rootFrame()) {
        QTextBlockFormat format = last.blockFormat();
        format.setBottomMargin(0);
        QTextCursor(last).setBlockFormat(format);
    }
}

QString bodyWithoutFont(QString html)
{
    // The document's default font would override the TextEdit's.
    const qsizetype body = html.indexOf(QLatin1String("<body"));
    if (body >= 0) {
        const qsizetype end = html.indexOf(QLatin1Char('>'), body);
        if (end > body) {
            html.replace(body, end - body + 1, QStringLiteral("<body>"));
        }
    }
    return html;
}

bool nestsTooDeep(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        if ((list && list->format().indent() > kMaxNesting) || quoteLevel(block.blockFormat()) > kMaxNesting) {
            return true;
        }
    }
    return false;
}

QString plainHtml(const QString &text)
{
    QTextDocument doc;
    doc.setPlainText(text);
    return bodyWithoutFont(doc.toHtml());
}

// A quote's table: no rules, no fill, and the bar's room in its one cell.
bool isQuoteTable(const QTextTable *table)
{
    const QTextTableFormat format = table->format();
    if (table->rows() != 1 || table->columns() != 1 || format.border() > 0
        || format.background().style() != Qt::NoBrush) {
        return false;
    }
    return qFuzzyCompare(table->cellAt(0, 0).format().toTableCellFormat().leftPadding(), kQuoteBarWidth + kQuoteGap);
}

} // namespace

QList<QRectF> quoteBarRects(const QTextDocument *document)
{
    QList<QRectF> bars;
    QAbstractTextDocumentLayout *layout = document ? document->documentLayout() : nullptr;
    if (!layout) {
        return bars;
    }
    QList<QTextTable *> tables;
    collectTables(document->rootFrame(), tables);
    for (QTextTable *table : tables) {
        if (!isQuoteTable(table)) {
            continue;
        }
        // From the first line to the last; quotes sit at the left edge of the text.
        const QTextTableCell cell = table->cellAt(0, 0);
        const QRectF first = layout->blockBoundingRect(cell.firstCursorPosition().block());
        const QRectF last = layout->blockBoundingRect(cell.lastCursorPosition().block());
        bars.append(QRectF(document->documentMargin(), first.top(), kQuoteBarWidth,
                           std::max(0.0, last.bottom() - first.top())));
    }
    return bars;
}

QString MarkdownStyle::key() const
{
    return accent.name(QColor::HexArgb) + accentSoft.name(QColor::HexArgb) + terminal.name(QColor::HexArgb)
        + terminalText.name(QColor::HexArgb) + border.name(QColor::HexArgb) + monoFamily;
}

QString markdownToHtml(const QString &markdown, const MarkdownStyle &style)
{
    if (markdown.trimmed().isEmpty()) {
        return {};
    }
    if (markdown.size() > MarkdownRenderer::kMaxMarkdownLength) {
        return plainHtml(markdown);
    }
    QTextDocument doc;
    // Raw HTML stays text: a reply that names a <div> means the word.
    doc.setMarkdown(
        markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    if (nestsTooDeep(doc)) {
        return plainHtml(markdown);
    }
    styleCharacters(doc, style);
    styleTables(doc, style);
    wrapRuns(doc, style);
    trimOuterMargins(doc);
    return bodyWithoutFont(doc.toHtml());
}

QStringList splitRenderedHtml(const QString &html, qsizetype pieceCharacters)
{
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    doc.setHtml(html);
    if (doc.characterCount() <= 2 * pieceCharacters) {
        return {html};
    }
    // A piece starts at a block of the top level that follows another block
    // (the break between them is where the pieces meet; a table has none)
    // and does not continue a list (cut in two, it would number its second
    // part again).
    QList<int> starts{0};
    bool afterBlock = false;
    const QTextList *previousList = nullptr;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid()) {
            afterBlock = false;
            previousList = nullptr;
            continue;
        }
        const QTextList *list = block.textList();
        if (afterBlock && block.position() - starts.last() >= pieceCharacters && (!list || list != previousList)) {
            starts.append(block.position());
        }
        afterBlock = true;
        previousList = list;
    }
    // A last piece much shorter than the others joins the one before.
    if (starts.size() > 1 && doc.characterCount() - starts.last() < pieceCharacters / 2) {
        starts.removeLast();
    }
    if (starts.size() == 1) {
        return {html};
    }
    QStringList pieces;
    // The first piece as a document of its own: a fragment would drop its
    // first block's format (a heading's, say).
    {
        std::unique_ptr<QTextDocument> first(doc.clone());
        QTextCursor tail(first.get());
        tail.setPosition(starts.at(1) - 1);
        tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        tail.removeSelectedText();
        pieces << bodyWithoutFont(first->toHtml());
    }
    for (qsizetype i = 1; i < starts.size(); ++i) {
        QTextCursor cursor(&doc);
        // From the break before the piece's first block, which carries that
        // block's format, up to the break before the next piece.
        cursor.setPosition(starts.at(i) - 1);
        cursor.setPosition(i + 1 < starts.size() ? starts.at(i + 1) - 1 : doc.characterCount() - 1,
                           QTextCursor::KeepAnchor);
        pieces << bodyWithoutFont(cursor.selection().toHtml());
    }
    return pieces;
}

void appendRenderedPiece(QTextDocument *document, const QString &piece)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(piece);
}

MarkdownRenderer::MarkdownRenderer(QObject *parent)
    : QObject(parent)
{
    m_cache.setMaxCost(kCacheCharacters);
}

QString MarkdownRenderer::toHtml(const QString &markdown, const QColor &accent, const QColor &accentSoft,
                                 const QColor &terminal, const QColor &terminalText, const QColor &border,
                                 const QString &monoFamily)
{
    const MarkdownStyle style{accent, accentSoft, terminal, terminalText, border, monoFamily};
    const QString key = style.key() + QChar(0) + markdown;
    if (const QString *cached = m_cache.object(key)) {
        return *cached;
    }
    QString html = markdownToHtml(markdown, style);
    m_cache.insert(key, new QString(html), std::max<qsizetype>(1, html.size() + key.size()));
    return html;
}

QVariantList MarkdownRenderer::quoteBars(QQuickTextDocument *document) const
{
    QVariantList bars;
    if (document) {
        for (const QRectF &bar : quoteBarRects(document->textDocument())) {
            bars.append(bar);
        }
    }
    return bars;
}

void MarkdownRenderer::drawTablesWhole(QQuickItem *textItem) const
{
    if (!textItem) {
        return;
    }
    // The item sets its own flag after it announces new text: look once it has.
    QTimer::singleShot(0, textItem, [textItem] {
        if (!textItem->flags().testFlag(QQuickItem::ItemObservesViewport)) {
            return;
        }
        auto *quick = textItem->property("textDocument").value<QQuickTextDocument *>();
        QList<QTextTable *> tables;
        if (quick && quick->textDocument()) {
            collectTables(quick->textDocument()->rootFrame(), tables);
        }
        if (tables.isEmpty()) {
            return;
        }
        textItem->setFlag(QQuickItem::ItemObservesViewport, false);
        // The lines built for the view so far are built again, all of them.
        QMetaObject::invokeMethod(textItem, "updateWholeDocument");
    });
}

QString MarkdownRenderer::asOneBlock(const QString &slice) const
{
    QString block = slice;
    const qsizetype inside = block.endsWith(u'\n') ? block.size() - 1 : block.size();
    for (qsizetype i = 0; i < inside; ++i) {
        if (block.at(i) == u'\n') {
            block[i] = QChar::LineSeparator;
        }
    }
    return block;
}

void MarkdownRenderer::appendText(QQuickTextDocument *document, const QString &text)
{
    if (!document || !document->textDocument() || text.isEmpty()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // One block per slice: a text item walks all its blocks on every repaint,
    // and a megabyte of short lines, a block each, slowed every slice down.
    QTextCursor cursor(document->textDocument());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(asOneBlock(text));
    spent(clock.nsecsElapsed());
}

void MarkdownRenderer::appendHtml(QQuickTextDocument *document, const QString &piece)
{
    if (!document || !document->textDocument() || piece.isEmpty()) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    appendRenderedPiece(document->textDocument(), piece);
    spent(clock.nsecsElapsed());
}

void MarkdownRenderer::restartHtml(QQuickTextDocument *document, const QString &firstPiece)
{
    if (document && document->textDocument()) {
        document->textDocument()->setHtml(firstPiece);
    }
}

bool MarkdownRenderer::mayFill()
{
    if (!m_fillWindow.isValid() || m_fillWindow.elapsed() >= kFillWindowMs) {
        m_fillWindow.start();
        m_fillSpent = 0;
    }
    return m_fillSpent < kFillBudgetMs * 1'000'000;
}

void MarkdownRenderer::noteScroll()
{
    m_lastScroll.start();
}

bool MarkdownRenderer::scrolledLately() const
{
    return m_lastScroll.isValid() && m_lastScroll.elapsed() < m_scrollQuietMs;
}

void MarkdownRenderer::spent(qint64 nanoseconds)
{
    if (!m_fillWindow.isValid()) {
        m_fillWindow.start();
    }
    m_fillSpent += nanoseconds;
}

} // namespace orvane
