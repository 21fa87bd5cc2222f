// What a person reads of a Markdown reply, as find searches it: the words the
// renderer shows, in the same order, and no markup or link address between them.

#include "presentation/markdown_shown_text.h"

#include <QTest>
#include <QTextDocument>

using namespace orvane;
using namespace Qt::StringLiterals;

namespace {

// Splits on runs of white space and drops empty parts, so two texts compare equal when their words
// and word order agree, whatever their line breaks. "a\n\n b" and "a b" both give a, b.
QStringList words(const QString &text)
{
    return text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
}

} // namespace

// The table in shownText pins the exact output, spaces and line breaks included;
// sameWordsAsTheRenderer holds longer replies against Qt's own Markdown reader, by words alone.
class TestMarkdownShownText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownText_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char *tag, const char *markdown, const char *shown) {
            QTest::newRow(tag) << QString::fromUtf8(markdown) << QString::fromUtf8(shown);
        };
        row("plain", "Просто текст", "Просто текст");
        row("emphasis", "поменял **конфигурацию сборки** и *тесты*", "поменял конфигурацию сборки и тесты");
        row("inside a word", "wo**rd** and __bold__ _it_", "word and bold it");
        row("snake case stays", "call snake_case_name now", "call snake_case_name now");
        // A star with a space on both sides opens no emphasis, so it is text and must survive.
        row("lone star stays", "2 * 3 = 6", "2 * 3 = 6");
        row("strike", "~~old~~ new", "old new");
        row("inline code", "run `make all` now", "run make all now");
        // A run of two backticks closes only at another run of two, which leaves the single one
        // inside as text.
        row("double backticks", "``a ` b`` c", "a ` b c");
        row("unclosed backtick", "a `b", "a `b");
        row("link", "see [the docs](https://example.com/docs) here", "see the docs here");
        row("image", "![схема](img.png) ниже", "схема ниже");
        row("reference link", "[текст][1] дальше", "текст дальше");
        row("escapes", "\\*not emphasis\\* and \\`tick\\`", "*not emphasis* and `tick`");
        row("heading", "## Итог работы", "Итог работы");
        row("quote", "> цитата\n> > вложенная", "цитата\nвложенная");
        row("lists", "- первый\n* второй\n1. третий\n2) четвёртый", "первый\nвторой\nтретий\nчетвёртый");
        // Each fence line goes together with its line break, while the blank line before it and
        // the stars inside the block stay.
        row("fence", "Соберите:\n\n```bash\nmake **all**\n```\nГотово", "Соберите:\n\nmake **all**\nГотово");
        row("tilde fence", "~~~\n`x`\n~~~", "`x`");
        // Four line breaks go in and three come out: the rule's line is removed with its own
        // break, and the blank lines around it remain.
        row("rule", "до\n\n---\n\nпосле", "до\n\n\nпосле");
        // Outer pipes vanish, an inner pipe becomes a line break, and the spaces around a cell
        // stay. An empty line is left where the delimiter row was.
        row("table", "| Файл | Итог |\n|:---|---:|\n| a.cpp | ок |", " Файл \n Итог \n\n a.cpp \n ок ");
        row("crlf", "a\r\nb", "a\nb");
        row("empty", "", "");
    }

    void shownText()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        QCOMPARE(markdownShownText(markdown), shown);
    }

    void sameWordsAsTheRenderer_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("reply") << u"Готово. Я поменял **конфигурацию сборки**: теперь `CMakeLists.txt` подключает "
                                  u"модуль и [документация](https://example.com) обновлена.\n\n"
                                  u"- исправил *предупреждения*;\n- добавил ~~старый~~ новый тест.\n\n"
                                  u"```\ncmake --build build\n```\n\n> Заметка: __важно__\n\n## Итог\n\n"
                                  u"| Файл | Строк |\n|---|---|\n| main.cpp | 12 |"_s;
        QTest::newRow("escapes and code") << u"Символ \\* и код ``a `b` c`` и snake_case_name."_s;
    }

    void sameWordsAsTheRenderer()
    {
        // The renderer the bubbles use is the judge: the same words in the same order.
        QFETCH(QString, markdown);
        QTextDocument doc;
        // Tables and strikethrough are GitHub extensions; with plain CommonMark the reference text
        // would keep their markup.
        doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
        QCOMPARE(words(markdownShownText(markdown)), words(doc.toPlainText()));
    }
};

QTEST_MAIN(TestMarkdownShownText)
#include "test_markdown_shown_text.moc"
