// Replies as rich text: what the bubble's text item reads back from the HTML.

#include "ui/text/markdown_html.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <memory>

using namespace orvane;

namespace {

// The first five values are colours that all differ, so a check against one field cannot pass on
// another field's colour. The initializer is positional and has to follow the order in which
// MarkdownStyle declares its fields.
MarkdownStyle testStyle()
{
    return {QColor(0x25, 0x63, 0xEB), QColor(0xF1, 0xF5, 0xFF), QColor(0x0B, 0x10, 0x20),
            QColor(Qt::white),        QColor(0xE2, 0xE8, 0xF0), QStringLiteral("JetBrains Mono")};
}

// The HTML as the text item lays it out.
std::unique_ptr<QTextDocument> laidOut(const QString &markdown, qreal width = 600)
{
    auto doc = std::make_unique<QTextDocument>();
    // QTextDocument keeps a margin around its content by default. With it at zero, the content
    // starts at x = 0, which the quote bar's left edge is compared with, and the whole width is
    // left for the text.
    doc->setDocumentMargin(0);
    doc->setHtml(markdownToHtml(markdown, testStyle()));
    // Wrapping and block rectangles depend on this width, so tests that read geometry get it for
    // 600 unless they pass their own.
    doc->setTextWidth(width);
    return doc;
}

// Looks only at direct children of the root frame, so a table nested in another one is not
// counted. Code boxes are tables in the document too: a test that expects no tables here also
// rules out a code box.
QList<QTextTable *> tablesOf(QTextDocument &doc)
{
    QList<QTextTable *> tables;
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            tables.append(table);
        }
    }
    return tables;
}

// The format of the first character of `text` in the document.
QTextCharFormat formatOf(QTextDocument &doc, const QString &text)
{
    // The search starts at the top and stops at the first match, so the text passed in should not
    // occur earlier in the document in another format.
    const QTextCursor found = doc.find(text);
    // Text that is not in the document gives an empty format, which has no font families,
    // background or pixel size.
    if (found.isNull()) {
        return {};
    }
    QTextCursor cursor(&doc);
    // QTextCursor::charFormat() describes the character before the cursor, hence one step past the
    // start: for a match at position 10 the cursor goes to 11 and reads character 10.
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

bool isCodeFace(const QTextCharFormat &format)
{
    // The families are a fallback list: Consolas has to be the first choice, while the style's own
    // family may stand anywhere in it. value(0) gives an empty string for an empty list, so plain
    // text is simply not a code face.
    const QStringList families = format.fontFamilies().toStringList();
    return families.value(0) == QLatin1String("Consolas") && families.contains(QLatin1String("JetBrains Mono"));
}

} // namespace

// Most checks render Markdown with the fixed test style, load the HTML into a QTextDocument and
// ask that document for its formats, tables and geometry. The HTML string itself is compared only
// where it is the result under test: empty input, splitting and the renderer's cache.
class TestMarkdownHtml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codeBlockOnTheTerminal_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("fenced") << "Сборка:\n\n```sh\nnpm ci\nnpm test\n```\n\nГотово.";
        QTest::newRow("indented") << "Сборка:\n\n    npm ci\n    npm test\n\nГотово.";
        // This row has no prose around the code, so the part of the test that looks for it is
        // skipped. It covers a box with no paragraph before it.
        QTest::newRow("first in the reply") << "```\nnpm ci\nnpm test\n```";
    }

    void codeBlockOnTheTerminal()
    {
        QFETCH(QString, markdown);
        const auto doc = laidOut(markdown);
        const QList<QTextTable *> tables = tablesOf(*doc);
        // Both commands belong to one box: a table for each line would give two here.
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables[0]->format().background().color(), testStyle().terminal);
        // Every line, the first one too, is light code on the box.
        for (const QString &line : {QStringLiteral("npm ci"), QStringLiteral("npm test")}) {
            const QTextCharFormat format = formatOf(*doc, line);
            QVERIFY2(isCodeFace(format), qPrintable(line));
            QCOMPARE(format.foreground().color(), testStyle().terminalText);
            QTextCursor cursor = doc->find(line);
            // cellAt() returns an invalid cell for a position outside the table, so isValid()
            // tells whether the text lies in the box.
            QVERIFY(tables[0]->cellAt(cursor.selectionStart()).isValid());
        }
        // Prose around the box stays outside it and plain.
        const QTextCursor prose = doc->find(QStringLiteral("Готово"));
        if (!prose.isNull()) {
            QVERIFY(!tables[0]->cellAt(prose.selectionStart()).isValid());
            QVERIFY(!isCodeFace(formatOf(*doc, QStringLiteral("Готово"))));
        }
    }

    void longCodeLinesWrapInsideTheBox()
    {
        const QString line = QStringLiteral("const total = items.map(x => x.price).reduce((a, b) => a + b, 0);");
        const auto doc = laidOut(QStringLiteral("```ts\n") + line + QStringLiteral("\n```"), 300);
        // A line that could not be broken would push the document wider than the 300 it was given.
        // The line count below then shows that the code was really wrapped and did not just happen
        // to fit.
        QVERIFY(doc->size().width() <= 300);
        QVERIFY(doc->find(QStringLiteral("const total")).block().layout()->lineCount() > 1);
    }

    void inlineCodeInTheMonospaceFace()
    {
        const auto doc = laidOut(QStringLiteral("Поправил `ProductList.tsx` и **стили**.\n\n## Файл `a.ts`"));
        const QTextCharFormat code = formatOf(*doc, QStringLiteral("ProductList"));
        QVERIFY(isCodeFace(code));
        QCOMPARE(code.background().color(), testStyle().accentSoft);
        const QTextCharFormat prose = formatOf(*doc, QStringLiteral("Поправил"));
        QVERIFY(!isCodeFace(prose));
        // Ordinary text must carry no background brush at all, not one in the colour of the
        // bubble.
        QCOMPARE(prose.background().style(), Qt::NoBrush);
        QCOMPARE(formatOf(*doc, QStringLiteral("стили")).fontWeight(), int(QFont::Bold));
        // In a heading too.
        QVERIFY(isCodeFace(formatOf(*doc, QStringLiteral("a.ts"))));
        // Inline code is only a character format; a table here would mean it was rendered as a
        // code box.
        QVERIFY(tablesOf(*doc).isEmpty());
    }

    void headings_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("1") << "# Итог" << 20;
        QTest::newRow("2") << "## Итог" << 17;
        QTest::newRow("3") << "### Итог" << 15;
        // The fourth level shares the 15 pixels of the third, so it does not shrink further
        // towards the body text.
        QTest::newRow("4 as 3") << "#### Итог" << 15;
    }

    void headings()
    {
        QFETCH(QString, markdown);
        QFETCH(int, pixelSize);
        const auto doc = laidOut(markdown + QStringLiteral("\n\nТекст."));
        const QTextCharFormat heading = formatOf(*doc, QStringLiteral("Итог"));
        // The size is read as the raw pixel property, since a size given in points would be stored
        // under another property and read as 0 here.
        QCOMPARE(heading.property(QTextFormat::FontPixelSize).toInt(), pixelSize);
        QCOMPARE(heading.fontWeight(), int(QFont::Bold));
        // The body takes the text item's own font.
        QVERIFY(!formatOf(*doc, QStringLiteral("Текст")).hasProperty(QTextFormat::FontPixelSize));
    }

    void tableHeaderRowIsBold()
    {
        const auto doc = laidOut(QStringLiteral("| Команда | Результат |\n|---|---|\n| npm test | прошли |"));
        const QList<QTextTable *> tables = tablesOf(*doc);
        QCOMPARE(tables.size(), 1);
        // The header and one body row: the line of dashes only separates them and must not become
        // a row.
        QCOMPARE(tables[0]->rows(), 2);
        QCOMPARE(tables[0]->format().borderBrush().color(), testStyle().border);
        for (const QString &header : {QStringLiteral("Команда"), QStringLiteral("Результат")}) {
            QCOMPARE(formatOf(*doc, header).fontWeight(), int(QFont::Bold));
        }
        for (const QString &cell : {QStringLiteral("npm test"), QStringLiteral("прошли")}) {
            QVERIFY(formatOf(*doc, cell).fontWeight() < int(QFont::Bold));
        }
    }

    void blockQuoteHasABarOnTheLeft()
    {
        const auto doc = laidOut(QStringLiteral("До.\n\n> Проверьте на телефоне.\n> И на планшете.\n\nПосле."));
        const QList<QRectF> bars = quoteBarRects(doc.get());
        // The two quoted lines form one paragraph, so they share one bar.
        QCOMPARE(bars.size(), 1);
        const QRectF bar = bars[0];
        // Holds because laidOut() sets the document margin to zero.
        QCOMPARE(bar.left(), 0.0);
        QCOMPARE(bar.width(), MarkdownRenderer::kQuoteBarWidth);
        // The bar runs along the quote's text, which starts right of it.
        const QTextBlock quote = doc->find(QStringLiteral("Проверьте")).block();
        const QRectF text = doc->documentLayout()->blockBoundingRect(quote);
        QVERIFY(text.left() > bar.right());
        QCOMPARE(bar.top(), text.top());
        QCOMPARE(bar.bottom(), text.bottom());
        const QRectF before = doc->documentLayout()->blockBoundingRect(doc->find(QStringLiteral("До")).block());
        const QRectF after = doc->documentLayout()->blockBoundingRect(doc->find(QStringLiteral("После")).block());
        // The bar must not reach into the paragraphs above and below the quote, so it stays
        // between the bottom of one and the top of the other.
        QVERIFY(bar.top() >= before.bottom());
        QVERIFY(bar.bottom() <= after.top());
        // Code and tables get no bar.
        QVERIFY(quoteBarRects(laidOut(QStringLiteral("```\nx\n```\n\n| a |\n|---|\n| b |")).get()).isEmpty());
    }

    void plainTextPasses_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sentence") << "Готово, всё работает."
                                  << "Готово, всё работает.";
        // toPlainText() puts one line end between blocks, so the blank line of the source
        // disappears while the two paragraphs stay apart.
        QTest::newRow("two paragraphs") << "Первый.\n\nВторой."
                                        << "Первый.\nВторой.";
        // The tags have to be escaped on the way to HTML; otherwise setHtml() would take them as
        // markup and they would vanish from the text.
        QTest::newRow("raw html stays text") << "Оберни в <div> и закрой </div>."
                                             << "Оберни в <div> и закрой </div>.";
        QTest::newRow("ampersands") << "a && b < c"
                                    << "a && b < c";
    }

    void plainTextPasses()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        const auto doc = laidOut(markdown);
        QCOMPARE(doc->toPlainText(), shown);
        QVERIFY(tablesOf(*doc).isEmpty());
    }

    void emptyTextRendersNothing()
    {
        QCOMPARE(markdownToHtml(QString(), testStyle()), QString());
        // Whitespace alone counts as empty: the result is an empty string, not HTML with an empty
        // paragraph in it.
        QCOMPARE(markdownToHtml(QStringLiteral(" \n\t"), testStyle()), QString());
    }

    // Inputs whose parse or layout would hang the window, and plain garbage:
    // every one comes back as a document that still holds the text.
    void hostileInput_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("kept");
        // 12 characters of heading and 5000 lines of 18 make 90012. The expected text keeps the
        // "#", so input of this length must come back as plain text with its markup visible, not
        // as a parsed heading.
        QTest::newRow("too long") << QStringLiteral("# заголовок\n")
                + QStringLiteral("строка **жирная**\n").repeated(5000)
                                  << "# заголовок";
        QTest::newRow("lists nested 3000 deep") << QStringLiteral("- ").repeated(3000) + QStringLiteral("дно") << "дно";
        QTest::newRow("quotes nested 3000 deep")
            << QStringLiteral("> ").repeated(3000) + QStringLiteral("дно") << "дно";
        QTest::newRow("brackets") << QStringLiteral("[").repeated(20000) + QStringLiteral("]").repeated(20000) << "[[[";
        // The header and separator rows both have 2000 cells, so this is a valid table by its
        // syntax and not just a long line of bars.
        QTest::newRow("table of 2000 columns") << QStringLiteral("|a").repeated(2000) + QStringLiteral("|\n")
                + QStringLiteral("|-").repeated(2000)
                + QStringLiteral("|\n") << "a";
        QString garbage;
        // Besides Markdown's special characters there are a null character, a noncharacter and a
        // combining accent. QStringLiteral takes its length from the literal, so the null does not
        // end the string.
        const QString alphabet = QStringLiteral("*_`[]()<>#>|-!~\n \t\\x\u0000\uFFFF\u0301я");
        quint32 seed = 7;
        for (int i = 0; i < 40000; ++i) {
            // The fixed seed gives the same garbage on each run, so a failure can be repeated; the
            // unsigned arithmetic wraps by definition. The first step gives 1025555898, whose
            // upper 16 bits are 15648, and 15648 % 24 = 0 picks "*".
            seed = seed * 1664525u + 1013904223u;
            garbage += alphabet.at(int((seed >> 16) % quint32(alphabet.size())));
        }
        QTest::newRow("garbage") << garbage << "";
        // Half of a surrogate pair has no valid UTF-8 form, so a conversion on the way may replace
        // it; only the text before it is expected to survive.
        QTest::newRow("lone surrogate") << QStringLiteral("a `") + QChar(0xD800) + QStringLiteral("` b") << "a";
    }

    void hostileInput()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, kept);
        const QString html = markdownToHtml(markdown, testStyle());
        QVERIFY(!html.isEmpty());
        QTextDocument doc;
        doc.setHtml(html);
        // Only the text is checked, not its formatting, because such input may be shown either as
        // parsed Markdown or as plain text.
        QVERIFY(doc.toPlainText().contains(kept));
    }

    // A long reply goes into its text item in pieces: they meet at breaks
    // between blocks and add up to the very document of the whole HTML, with
    // every heading, list, code box, table and quote where it was.
    void piecesAddUpToTheWholeReply_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("cut");
        // One section holds a heading, a list, a code box, a table and a quote, so repeating it
        // puts many different pairs of neighbouring blocks where a cut may fall.
        const QString section =
            QStringLiteral("### Шаг\n\n- `cart.ts`: скидка **до** округления;\n- тест на пустую корзину.\n\n"
                           "```ts\nconst total = items.reduce((sum, item) => sum + item.price, 0)\n```\n\n"
                           "| Проверка | Итог |\n|---|---|\n| npm test | ок |\n\n> Промокоды работают так же.\n\n");
        QTest::newRow("sections") << QStringLiteral("## Ответ\n\nСделано.\n\n") + section.repeated(10) << true;
        // The document begins with a table here, so the first piece has no paragraph ahead of it.
        QTest::newRow("code first") << QStringLiteral("```\nnpm ci\n```\n\n") + section.repeated(10) << true;
        QTest::newRow("paragraphs")
            << QStringLiteral("Сделано: пересчитал итог корзины и проверил тесты.\n\n").repeated(60) << true;
        QTest::newRow("quotes in a row") << QStringLiteral("> Цитата о корзине и скидке.\n\nТекст.\n\n").repeated(60)
                                         << true;
        // A list is never cut: its second part would count from 1 again.
        QTest::newRow("one long numbered list")
            << QStringLiteral("1. пункт о корзине, скидке и итоге заказа\n").repeated(120) << false;
        QTest::newRow("short reply") << QStringLiteral("Готово: **фильтр** и `PriceSlider.tsx`.") << false;
    }

    void piecesAddUpToTheWholeReply()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, cut);
        const QString html = markdownToHtml(markdown, testStyle());
        const QStringList pieces = splitRenderedHtml(html, 500);
        // The flag says whether a cut is expected at all; the number of pieces is left open.
        QCOMPARE(pieces.size() > 1, cut);
        if (!cut) {
            // HTML that is not cut comes back unchanged as the only piece.
            QCOMPARE(pieces, QStringList{html});
            return;
        }
        QTextDocument whole;
        whole.setHtml(html);
        QTextDocument built;
        // The first piece replaces the content of the empty document, the others are appended in
        // order, hence the loop from 1.
        built.setHtml(pieces.first());
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            appendRenderedPiece(&built, pieces.at(i));
        }
        // Comparing the documents written back as HTML covers formats and structure as well as
        // text; an extra empty paragraph where two pieces meet would also change the block count.
        QCOMPARE(built.toHtml(), whole.toHtml());
        QCOMPARE(built.blockCount(), whole.blockCount());
    }

    void rendererKeysItsCacheByColours()
    {
        MarkdownRenderer renderer;
        const MarkdownStyle light = testStyle();
        const QString markdown = QStringLiteral("```\nmake\n```");
        // Only the terminal colour varies between calls. The Markdown stays the same, so a cache
        // keyed by the text alone would return the light rendering for the dark theme.
        const auto render = [&](const QColor &terminal) {
            return renderer.toHtml(markdown, light.accent, light.accentSoft, terminal, light.terminalText, light.border,
                                   light.monoFamily);
        };
        const QString first = render(light.terminal);
        QCOMPARE(first, markdownToHtml(markdown, light));
        // A repeated call with the same arguments must give the same HTML, whether it comes from
        // the cache or is rendered again.
        QCOMPARE(render(light.terminal), first);
        // The dark theme's terminal: a new rendering, not the cached light one.
        const QString dark = render(QColor(0x05, 0x05, 0x05));
        QVERIFY(dark != first);
        QVERIFY(dark.contains(QLatin1String("#050505")));
    }
};

// Supplies main() with the application object that fonts and text layout need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMarkdownHtml)
#include "test_markdown_html.moc"
