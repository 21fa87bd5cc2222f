// Marking find matches in what the views draw: the text a person reads stays
// the same, only the matches get a background, and no tag is cut.

#include "presentation/find_highlight.h"
#include "ui/text/markdown_html.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace orvane;
using namespace Qt::StringLiterals;

// The plainText table has a QList<TextRange> column, which QTest stores and fetches by metatype;
// declaring the element type makes the list known to Qt as well.
Q_DECLARE_METATYPE(orvane::TextRange)

namespace {

// markedText compares these strings with QColor::name(), which gives lower-case #rrggbb. A
// highlight background written as #FFFF00 would never match, and the two backgrounds must differ
// or the current match could not be told apart.
const HighlightColors kColors{u"#ffff00"_s, u"#000000"_s, u"#ff8800"_s, QString()};

// No colour here equals a highlight background in kColors, so a box the renderer paints behind
// code is not counted as a match.
MarkdownStyle replyStyle()
{
    return {QColor(u"#2563EB"_s), QColor(u"#F1F5FF"_s), QColor(u"#0B1020"_s),
            QColor(u"#E2E8F0"_s), QColor(u"#E2E8F0"_s), u"JetBrains Mono"_s};
}

// The marked text of a rich text as Qt lays it out: each run of marked
// characters, "|" between runs, "*" before the current match's runs.
QString markedText(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QStringList runs;
    QString run;
    bool runIsCurrent = false;
    // Closes the run and puts the star by the value runIsCurrent has at that moment, so it has to
    // be called before that flag changes. With an empty run it adds nothing.
    const auto flush = [&] {
        if (!run.isEmpty()) {
            runs << (runIsCurrent ? u"*"_s : QString()) + run;
        }
        run.clear();
    };
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment with no background has a NoBrush brush whose colour still reads as black;
            // the empty string keeps it from passing for a real colour.
            const QString background = fragment.charFormat().background().style() == Qt::NoBrush
                ? QString()
                : fragment.charFormat().background().color().name();
            const bool marked = background == kColors.background || background == kColors.currentBackground;
            const bool current = background == kColors.currentBackground;
            // Qt starts a new fragment at each format change, so "wo**rd**" comes as "wo" and
            // "rd", and both join into one run, "word". A run ends only at unmarked text or at a
            // switch between ordinary and current. Two touching matches of the same colour would
            // therefore read as one.
            if (!marked || (current != runIsCurrent && !run.isEmpty())) {
                flush();
            }
            if (marked) {
                runIsCurrent = current;
                run += fragment.text();
            }
        }
        // Without this, a match at the end of one block would join a match at the start of the
        // next.
        flush();
    }
    flush();
    return runs.join(u'|');
}

// toPlainText decodes entities, turns line breaks into newlines and no-break spaces into plain
// ones, so the comparison holds however the HTML keeps its blanks.
QString plainOf(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

} // namespace

// QTest runs each check once per row of the slot of the same name ending in _data. The checks go
// from ranges given by the caller, through queries on rendered Markdown, to raw HTML the renderer
// need not produce.
class TestFindHighlight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TextRange>>("ranges");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("marked");
        QTest::newRow("none") << u"plain"_s << QList<TextRange>{} << -1 << QString();
        // A range is start and length: {2, 3} covers "<b>" and {5, 5} covers "&amp;", counted in
        // the source text before escaping. Current is an index into the ranges, here the second,
        // and -1 means none.
        QTest::newRow("markup stays text")
            << u"a <b>&amp; c"_s << QList<TextRange>{{2, 3}, {5, 5}} << 1 << u"<b>|*&amp;"_s;
        // HTML folds repeated blanks and newlines, so the two spaces and the line break survive
        // only if the highlighter preserves them.
        QTest::newRow("lines and blanks")
            << u"line one\nline  two"_s << QList<TextRange>{{0, 4}, {9, 4}} << 0 << u"*line|line"_s;
        // In "abc", {1, 10} shrinks to "bc", and {7, 2}, which starts past the end, marks nothing.
        QTest::newRow("ranges past the end are cut") << u"abc"_s << QList<TextRange>{{1, 10}, {7, 2}} << -1 << u"bc"_s;
    }

    void plainText()
    {
        QFETCH(QString, text);
        QFETCH(QList<TextRange>, ranges);
        QFETCH(int, current);
        QFETCH(QString, marked);
        const QString html = highlightPlainText(text, ranges, current, kColors);
        QCOMPARE(plainOf(html), text);
        QCOMPARE(markedText(html), marked);
    }

    void replyHtml_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("marked");
        const auto row = [](const char *tag, const char *markdown, const char *query, int current, int count,
                            const char *marked) {
            QTest::newRow(tag) << QString::fromUtf8(markdown) << QString::fromUtf8(query) << current << count
                               << QString::fromUtf8(marked);
        };
        row("word in a paragraph", "Привет, **мир** и `код`", "МИР", 0, 1, "*мир");
        // Search treats ё as е, yet the marked text keeps its own spelling.
        row("ё in the reply", "Ёлка у дома", "елка", -1, 1, "Ёлка");
        // The match spans a tag, so it is marked in pieces but still counts as one.
        row("across bold", "Это wo**rd** здесь", "word", 0, 1, "*word");
        row("across inline code", "run `make` now", "run make", -1, 1, "run make");
        row("entities are characters", "if a < b && c > d", "< b &&", -1, 1, "< b &&");
        row("second is current", "one two one two", "one", 1, 2, "one|*one");
        row("code block", "Соберите:\n\n```\nmake all\nmake test\n```", "make", -1, 2, "make|make");
        row("table cell", "| a | b |\n|---|---|\n| xy | zw |", "xy", -1, 1, "xy");
        row("heading and list", "# Итог\n\n- первый пункт\n- второй пункт", "пункт", -1, 2, "пункт|пункт");
        row("block quote", "> Заметка со словом\n\nдальше", "словом", -1, 1, "словом");
        // The address sits in an attribute, so "example" has no match although the HTML contains
        // it.
        row("link text, not its address", "см. [документация](https://example.com/guide)", "example", -1, 0, "");
        row("link text", "см. [документация](https://example.com/guide)", "документация", 0, 1, "*документация");
        // Blocks end a match: paragraphs, table cells, list items.
        row("across paragraphs", "foo\n\nbar", "foo bar", -1, 0, "");
        // The cells' texts would read "xyzw" if simply joined; the cell boundary has to break the
        // match.
        row("across cells", "| xy | zw |\n|---|---|\n| 1 | 2 |", "xyzw", -1, 0, "");
        row("across items", "- ab\n- cd", "abcd", -1, 0, "");
        // What only the markup holds is never found.
        row("tag name", "just words", "span", -1, 0, "");
        row("style", "just words", "margin", -1, 0, "");
        row("entity name", "a & b", "amp", -1, 0, "");
        row("doctype", "just words", "html", -1, 0, "");
        row("blank query", "just words", "  ", -1, 0, "");
    }

    void replyHtml()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, query);
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(QString, marked);
        const QString html = markdownToHtml(markdown, replyStyle());
        // An empty rendering would let the rows that expect no match pass without testing
        // anything.
        QVERIFY(!html.isEmpty());
        const HtmlHighlight result = highlightHtml(html, query, current, kColors);
        QCOMPARE(result.count, count);
        QCOMPARE(markedText(result.html), marked);
        // The reply reads the same, and keeps its boxes and quote bars around the marks.
        QCOMPARE(plainOf(result.html), plainOf(html));
        QTextDocument before;
        before.setHtml(html);
        QTextDocument after;
        after.setHtml(result.html);
        QCOMPARE(quoteBarRects(&after).size(), quoteBarRects(&before).size());
        // A mark that split a paragraph or dropped a table cell would change the number of blocks.
        QCOMPARE(after.blockCount(), before.blockCount());
        // With no match the HTML must come back character for character, which is stricter than
        // reading the same.
        if (count == 0) {
            QCOMPARE(result.html, html);
        }
    }

    void handWrittenHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("marked");
        // The ">" inside the quoted title must not end the tag, and the title's own "a>b" must
        // stay unmarked.
        QTest::newRow("quoted >") << u"<p title=\"a>b\">a>b</p>"_s << u"a>b"_s << u"a>b"_s;
        // The references decode to "ёж", one decimal and one hexadecimal, and the query "еж" then
        // matches through the ё rule.
        QTest::newRow("numeric entities") << u"<p>&#1105;&#x436;</p>"_s << u"еж"_s << u"ёж"_s;
        QTest::newRow("unknown entity stays text") << u"<p>&bogus; x</p>"_s << u"&bogus"_s << u"&bogus"_s;
        QTest::newRow("comment") << u"<p><!-- secret -->open</p>"_s << u"secret"_s << QString();
        QTest::newRow("no body") << u"<b>bold</b> plain"_s << u"plain"_s << u"plain"_s;
        // A line break ends a match just as a block does, so "ab" and "cd" never form "abcd".
        QTest::newRow("line break") << u"<p>ab<br />cd</p>"_s << u"abcd"_s << QString();
    }

    void handWrittenHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, query);
        QFETCH(QString, marked);
        const HtmlHighlight result = highlightHtml(html, query, -1, kColors);
        QCOMPARE(markedText(result.html), marked);
        QCOMPARE(plainOf(result.html), plainOf(html));
    }
};

int main(int argc, char **argv)
{
    // Rich text is laid out with fonts: the offscreen platform gives them.
    QGuiApplication app(argc, argv);
    TestFindHighlight test;
    // qExec returns non-zero when a check fails, and that becomes the exit code the test runner
    // sees.
    return QTest::qExec(&test, argc, argv);
}

#include "test_find_highlight.moc"
