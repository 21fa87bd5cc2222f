// Command output as a terminal shows it: lines kept, control sequences
// applied or dropped, long output cut with a line that says so.

#include "presentation/terminal_output.h"

#include <QTest>

using namespace orvane;

// Qt Test pairs clean() with clean_data() by name and runs it once for each row there; the other
// two slots run once.
class TestTerminalOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");

        QTest::newRow("compiler report keeps its lines and indentation")
            << QStringLiteral(
                   "\x1b[1msrc/a.c:3:5: \x1b[31merror:\x1b[0m expected ';'\n    3 |     x = 1\n      |         ^\n"
                   "1 error generated.\n")
            << QStringLiteral(
                   "src/a.c:3:5: error: expected ';'\n    3 |     x = 1\n      |         ^\n1 error generated.");
        // All three states are 13 characters wide, so after each return to column 0 the next text
        // covers the one before it completely.
        QTest::newRow("progress bar redrawn with carriage returns shows its last state")
            << QStringLiteral("Загрузка  10%\rЗагрузка  55%\rЗагрузка 100%\nготово\n")
            << QStringLiteral("Загрузка 100%\nготово");
        QTest::newRow("a shorter redraw overwrites only the start, as a terminal does")
            << QStringLiteral("12345\rab") << QStringLiteral("ab345");
        QTest::newRow("CR LF line ends") << QStringLiteral("one\r\ntwo\r\n") << QStringLiteral("one\ntwo");
        QTest::newRow("tabs stay, trailing blanks go")
            << QStringLiteral("name\tsize  \t\na.txt\t12") << QStringLiteral("name\tsize\na.txt\t12");
        QTest::newRow("backspace moves back over what it rubs out") << QStringLiteral("ab\bc") << QStringLiteral("ac");
        // The title's own text, up to the closing \x07, has to go along with its escape bytes, and
        // the charset choice is three characters long, so only "ok" is left.
        QTest::newRow("window title, cursor moves and a charset choice vanish")
            << QStringLiteral("\x1b]0;build\x07\x1b[2K\x1b[1Gok\x1b(B\n") << QStringLiteral("ok");
        QTest::newRow("empty lines inside stay, at both ends go")
            << QStringLiteral("\n\nfirst\n\n\nsecond\n\n") << QStringLiteral("first\n\n\nsecond");
        QTest::newRow("other control characters are dropped")
            << QStringLiteral("a\x01\x7f") + QChar(0x85) + QStringLiteral("b") << QStringLiteral("ab");
        QTest::newRow("JSON printed by a command shows as it is")
            << QStringLiteral("{\n  \"name\": \"shop\"\n}") << QStringLiteral("{\n  \"name\": \"shop\"\n}");
        // The sequence has no second character here, so the parser must cope with running out of
        // input.
        QTest::newRow("an escape at the very end") << QStringLiteral("done\x1b") << QStringLiteral("done");
        QTest::newRow("nothing but control") << QStringLiteral("\x1b[0m\r\n \t\n") << QString();
    }

    void clean()
    {
        QFETCH(QString, raw);
        // The limit of 4000 is far above the length of every row, so no row is cut and only the
        // cleaning is compared.
        QTEST(cleanTerminalOutput(raw, 4000), "shown");
    }

    // 200 KB of test log: whole lines up to the limit, then a line that
    // counts the rest.
    void longOutputIsCutAtALineWithACount()
    {
        QString raw;
        for (int i = 1; i <= 9500; ++i) {
            // A raw line has 22 characters: 17 visible, 4 of colour reset and the newline. 9500 of
            // them make 209000.
            raw += QStringLiteral("test %1 ... ok\u001b[0m\n").arg(i, 5, 10, QChar(u'0'));
        }
        QVERIFY(raw.size() > 200000);
        const QString shown = cleanTerminalOutput(raw, 20000);
        const QStringList lines = shown.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("test 00001 ... ok"));
        // The last line is the notice, so it is not counted as kept.
        const qsizetype kept = lines.size() - 1;
        // Numbering starts at 1, so the last kept line carries the kept count as its number. A
        // half line or a gap would break the match.
        QCOMPARE(lines.at(kept - 1), QStringLiteral("test %1 ... ok").arg(kept, 5, 10, QChar(u'0')));
        // The limit covers the kept text only; the notice and the newline before it come on top.
        QVERIFY(shown.size() - lines.last().size() - 1 <= 20000);
        QCOMPARE(lines.last(), QStringLiteral("… ещё %1 строк не показаны").arg(9500 - kept));

        // One line longer than the limit shows its start.
        const QString single = cleanTerminalOutput(QString(50000, u'x'), 100);
        // With no whole line to keep, the first 100 characters stay and the notice gives no count.
        QCOMPARE(single, QString(100, u'x') + QStringLiteral("\n… вывод обрезан"));
        // "a" and "b" fit into 10 characters. The long third line is left out whole rather than
        // cut, so it and "z" make the 2 in the notice, with the Russian noun in the form that fits
        // 2.
        QCOMPARE(cleanTerminalOutput(QStringLiteral("a\nb\n") + QString(500, u'y') + QStringLiteral("\nz"), 10),
                 QStringLiteral("a\nb\n… ещё 2 строки не показаны"));
    }

    void foldedLines()
    {
        const QString output = QStringLiteral("1\n2\n3\n4");
        QCOMPARE(terminalLineCount(output), 4);
        // Empty output has no lines, although splitting an empty string would give one.
        QCOMPARE(terminalLineCount(QString()), 0);
        QCOMPARE(firstTerminalLines(output, 2), QStringLiteral("1\n2"));
        QCOMPARE(firstTerminalLines(output, 12), output);
        QCOMPARE(cleanTerminalOutputJson(Json("a\r\nb"), 100), QStringLiteral("a\nb"));
        // JSON that is not a string gives empty text, not its serialized form.
        QCOMPARE(cleanTerminalOutputJson(Json::array({1, 2}), 100), QString());
    }
};

QTEST_APPLESS_MAIN(TestTerminalOutput)
#include "test_terminal_output.moc"
