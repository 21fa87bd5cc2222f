// Command output as a terminal shows it: lines kept, control sequences
// applied or dropped, long output cut with a line that says so.

#include "presentation/terminal_output.h"

#include "core/engine_text.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

// Feeds raw strings with control sequences to the text functions and compares the results exactly.
// One table covers cleanTerminalOutput, another checks where scanTerminalEscape ends a sequence,
// and a third runs the same input through stripTerminalControl and cleanTerminalOutput to pin down
// where they differ. The remaining tests cover cutting by length, counting lines and JSON input.
// The calls share no state, so order does not matter. The declaration below lets the Kind enum
// serve as the type of a test data column.
Q_DECLARE_METATYPE(orvane::TerminalEscape::Kind)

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
        // A carriage return puts the cursor back at column 0 and later text overwrites what is
        // there. The three states are equally long, 13 characters, so nothing of the earlier ones
        // remains.
        QTest::newRow("progress bar redrawn with carriage returns shows its last state")
            << QStringLiteral("Загрузка  10%\rЗагрузка  55%\rЗагрузка 100%\nготово\n")
            << QStringLiteral("Загрузка 100%\nготово");
        // Writing "ab" from column 0 replaces "12" and leaves "345" standing.
        QTest::newRow("a shorter redraw overwrites only the start, as a terminal does")
            << QStringLiteral("12345\rab") << QStringLiteral("ab345");
        // The same carriage return rule applies, but nothing is written before the line feed, so
        // the line stays whole.
        QTest::newRow("CR LF line ends") << QStringLiteral("one\r\ntwo\r\n") << QStringLiteral("one\ntwo");
        QTest::newRow("tabs stay, trailing blanks go")
            << QStringLiteral("name\tsize  \t\na.txt\t12") << QStringLiteral("name\tsize\na.txt\t12");
        // The cursor steps from column 2 to 1, and "c" then replaces "b".
        QTest::newRow("backspace moves back over what it rubs out") << QStringLiteral("ab\bc") << QStringLiteral("ac");
        QTest::newRow("window title, cursor moves and a charset choice vanish")
            << QStringLiteral("\x1b]0;build\x07\x1b[2K\x1b[1Gok\x1b(B\n") << QStringLiteral("ok");
        QTest::newRow("empty lines inside stay, at both ends go")
            << QStringLiteral("\n\nfirst\n\n\nsecond\n\n") << QStringLiteral("first\n\n\nsecond");
        // The "b" sits in a literal of its own because a \x escape takes in all hex digits that
        // follow, and b is one.
        QTest::newRow("other control characters are dropped")
            << QStringLiteral("a\x01\x7f") + QChar(0x85) + QStringLiteral("b") << QStringLiteral("ab");
        QTest::newRow("JSON printed by a command shows as it is")
            << QStringLiteral("{\n  \"name\": \"shop\"\n}") << QStringLiteral("{\n  \"name\": \"shop\"\n}");
        QTest::newRow("an escape at the very end") << QStringLiteral("done\x1b") << QStringLiteral("done");
        QTest::newRow("nothing but control") << QStringLiteral("\x1b[0m\r\n \t\n") << QString();
    }

    void clean()
    {
        QFETCH(QString, raw);
        // The limit of 4000 is far above the length of the rows, so cutting plays no part here.
        QTEST(cleanTerminalOutput(raw, 4000), "shown");
    }

    // 200 KB of test log: whole lines up to the limit, then a line that
    // counts the rest.
    void longOutputIsCutAtALineWithACount()
    {
        QString raw;
        for (int i = 1; i <= 9500; ++i) {
            // Zero padding makes the lines equally long: 22 characters raw, 209000 in total, and
            // 17 plus a line break once the colour reset is gone. At most 1111 clean lines fit
            // into 20000.
            raw += QStringLiteral("test %1 ... ok\u001b[0m\n").arg(i, 5, 10, QChar(u'0'));
        }
        QVERIFY(raw.size() > 200000);
        const QString shown = cleanTerminalOutput(raw, 20000);
        const QStringList lines = shown.split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("test 00001 ... ok"));
        // The last line is the notice, so it is not counted as kept. Finding number kept at index
        // kept - 1 then shows that the last kept line is whole and that none before it was
        // skipped.
        const qsizetype kept = lines.size() - 1;
        QCOMPARE(lines.at(kept - 1), QStringLiteral("test %1 ... ok").arg(kept, 5, 10, QChar(u'0')));
        // The notice and the line break before it come on top of the limit.
        QVERIFY(shown.size() - lines.last().size() - 1 <= 20000);
        // The Russian noun changes with the number, as "2 строки" below shows. The form here suits
        // a remainder such as 8389, so a different limit or line count may need another one.
        QCOMPARE(lines.last(), QStringLiteral("… ещё %1 строк не показаны").arg(9500 - kept));

        // One line longer than the limit shows its start.
        const QString single = cleanTerminalOutput(QString(50000, u'x'), 100);
        QCOMPARE(single, QString(100, u'x') + QStringLiteral("\n… вывод обрезан"));
        // Since "a" and "b" fit, the long line is left out whole instead of being cut, and it
        // counts with "z" as the 2 lines not shown.
        QCOMPARE(cleanTerminalOutput(QStringLiteral("a\nb\n") + QString(500, u'y') + QStringLiteral("\nz"), 10),
                 QStringLiteral("a\nb\n… ещё 2 строки не показаны"));
    }

    // The one grammar both readers share: where a sequence ends and whether
    // it is whole.
    void escapeScanner_data()
    {
        using Kind = TerminalEscape::Kind;
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        // The end is the index just past the sequence, its terminator included: the seven
        // characters of the colour row put it at 7. For a broken sequence it is the index of the
        // character that broke it, or the text length if the text ran out.
        QTest::addColumn<qsizetype>("end");
        QTest::addColumn<bool>("complete");
        QTest::newRow("colour") << u"\u001b[1;31mx"_s << Kind::ControlSequence << qsizetype(7) << true;
        QTest::newRow("private mode") << u"\u001b[?25lx"_s << Kind::ControlSequence << qsizetype(6) << true;
        QTest::newRow("CSI character") << u"\u009b2Jx"_s << Kind::ControlSequence << qsizetype(3) << true;
        QTest::newRow("parameter after an intermediate")
            << u"\u001b[ 1m"_s << Kind::ControlSequence << qsizetype(3) << false;
        QTest::newRow("line break inside") << u"\u001b[1;\nm"_s << Kind::ControlSequence << qsizetype(4) << false;
        QTest::newRow("title with BEL") << u"\u001b]0;t\u0007x"_s << Kind::String << qsizetype(6) << true;
        QTest::newRow("hyperlink with ESC \\") << u"\u001b]8;;u\u001b\\x"_s << Kind::String << qsizetype(8) << true;
        QTest::newRow("device control string") << u"\u001bPq\u0007"_s << Kind::String << qsizetype(4) << true;
        // The end stops at the second ESC, which begins a sequence of its own.
        QTest::newRow("title broken by an escape") << u"\u001b]0;t\u001b[0m"_s << Kind::String << qsizetype(5) << false;
        QTest::newRow("title running out") << u"\u001b]0;t"_s << Kind::String << qsizetype(5) << false;
        QTest::newRow("charset choice") << u"\u001b(Bx"_s << Kind::Escape << qsizetype(3) << true;
        QTest::newRow("save cursor") << u"\u001b7x"_s << Kind::Escape << qsizetype(2) << true;
        QTest::newRow("reverse index") << u"\u001bMx"_s << Kind::Escape << qsizetype(2) << true;
        QTest::newRow("intermediate without a final") << u"\u001b(\n"_s << Kind::Escape << qsizetype(2) << false;
        QTest::newRow("ESC before a line break") << u"\u001b\n"_s << Kind::Escape << qsizetype(1) << false;
        QTest::newRow("ESC at the end") << u"\u001b"_s << Kind::Escape << qsizetype(1) << false;
    }

    void escapeScanner()
    {
        QFETCH(QString, text);
        const TerminalEscape seq = scanTerminalEscape(text, 0);
        QTEST(seq.kind, "kind");
        QTEST(seq.end, "end");
        QTEST(seq.complete, "complete");
    }

    // Event texts (stripTerminalControl) and command output
    // (cleanTerminalOutput) read whole sequences alike and broken or rare
    // ones apart; these rows hold each reader to what it shows.
    void readersOfBrokenSequences_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("whole sequences go in both")
            << u"a\u001b[1;31mb\u001b]0;t\u0007c\u001bMd"_s << u"abcd"_s << u"abcd"_s;
        QTest::newRow("a charset choice keeps its letters in event texts") << u"a\u001b(Bb"_s << u"a(Bb"_s << u"ab"_s;
        // Event texts lose just the ESC, while output loses the digit and the blank after it too.
        QTest::newRow("a cursor save keeps its digit in event texts, takes blanks after it in output")
            << u"a\u001b7 b"_s << u"a7 b"_s << u"ab"_s;
        QTest::newRow("a CSI character stays in event texts") << u"a\u009b31mb"_s << u"a\u009b31mb"_s << u"ab"_s;
        // With no terminator the title runs to the end of the output, across the line break.
        QTest::newRow("an unended title keeps its text in event texts, hides the rest in output")
            << u"a\u001b]0;title\nb"_s << u"a0;title\nb"_s << u"a"_s;
        // Output also drops the ESC that broke the title, so the rest of the colour sequence
        // prints as text. Event texts remove that colour as a whole sequence.
        QTest::newRow("a title broken by a colour") << u"\u001b]0;t\u001b[1mx"_s << u"0;tx"_s << u"[1mx"_s;
        QTest::newRow("a device control string is text in event texts")
            << u"\u001bPq#0\u001b\\x"_s << u"q#0x"_s << u"x"_s;
        // Output loses the line break and the "b" along with the sequence; event texts lose just
        // the ESC.
        QTest::newRow("a control sequence broken by a line break")
            << u"a\u001b[1;\nb c"_s << u"a[1;\nb c"_s << u"a c"_s;
        // Taking the title out leaves ESC [1m, a whole colour sequence, which event texts drop as
        // well.
        QTest::newRow("a title inside a colour goes with it in event texts")
            << u"\u001b[1\u001b]0;t\u0007mx"_s << u"x"_s << u"0;tmx"_s;
        QTest::newRow("an ESC before a line break") << u"x\u001b\ny"_s << u"x\ny"_s << u"xy"_s;
    }

    void readersOfBrokenSequences()
    {
        QFETCH(QString, raw);
        QTEST(stripTerminalControl(raw), "stripped");
        QTEST(cleanTerminalOutput(raw, 4000), "cleaned");
    }

    void foldedLines()
    {
        const QString output = QStringLiteral("1\n2\n3\n4");
        QCOMPARE(terminalLineCount(output), 4);
        // Empty output counts as no lines, although splitting it would give one empty part.
        QCOMPARE(terminalLineCount(QString()), 0);
        QCOMPARE(firstTerminalLines(output, 2), QStringLiteral("1\n2"));
        QCOMPARE(firstTerminalLines(output, 12), output);
        QCOMPARE(cleanTerminalOutputJson(Json("a\r\nb"), 100), QStringLiteral("a\nb"));
        // JSON that is not a string, such as this array, yields an empty text instead of its
        // serialized form.
        QCOMPARE(cleanTerminalOutputJson(Json::array({1, 2}), 100), QString());
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestTerminalOutput)
#include "test_terminal_output.moc"
