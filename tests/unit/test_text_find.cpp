// Finding a query in a screen's texts: folding, where matches are, what never
// counts as one.

#include "presentation/text_find.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

namespace {

// "piece:start+length" of every match, blank-separated.
QString describe(const QList<TextMatch> &matches)
{
    QStringList parts;
    for (const TextMatch &match : matches) {
        parts << u"%1:%2+%3"_s.arg(match.piece).arg(match.start).arg(match.length);
    }
    return parts.join(u' ');
}

std::vector<FindText> prepared(const QStringList &texts)
{
    std::vector<FindText> pieces;
    for (const QString &text : texts) {
        pieces.emplace_back(text);
    }
    return pieces;
}

} // namespace

class TestTextFind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("want");
        const auto row = [](const char *tag, QStringList texts, QString query, const char *want) {
            QTest::newRow(tag) << texts << query << QString::fromUtf8(want);
        };
        // Case, in both directions and in both alphabets.
        row("lower query", {u"Hello World"_s}, u"world"_s, "0:6+5");
        row("upper query", {u"hello world"_s}, u"WORLD"_s, "0:6+5");
        row("cyrillic", {u"привет мир ПРИВЕТ"_s}, u"Привет"_s, "0:0+6 0:11+6");
        // Case folding rather than lower-casing: final and inner sigma are one letter.
        row("final sigma", {u"λογος"_s}, u"ΛΟΓΟΣ"_s, "0:0+5");
        row("pair letters", {u"\U00010400"_s}, u"\U00010428"_s, "0:0+2");
        // "е" finds "ё" and "ё" finds "е", in any case and in the decomposed form.
        row("ё in text", {u"ёлка"_s}, u"елка"_s, "0:0+4");
        row("ё in query", {u"елка"_s}, u"ёлка"_s, "0:0+4");
        row("Ё in text", {u"Ёжик"_s}, u"еж"_s, "0:0+2");
        row("Ё in query", {u"ежик"_s}, u"ЁЖ"_s, "0:0+2");
        row("decomposed ё in text", {u"е\u0308лка"_s}, u"елка"_s, "0:0+5");
        row("decomposed Ё at the end", {u"ЕЕ\u0308"_s}, u"ее"_s, "0:0+3");
        row("decomposed ё in query", {u"ёлка"_s}, u"е\u0308лка"_s, "0:0+4");
        // Left to right, without overlaps.
        row("overlapping repeat", {u"aaaa"_s}, u"aaa"_s, "0:0+3");
        row("adjacent repeats", {u"aaaa"_s}, u"aa"_s, "0:0+2 0:2+2");
        row("every piece", {u"one Two"_s, u"none"_s, u"two two"_s}, u"two"_s, "0:4+3 2:0+3 2:4+3");
        // A match never runs from one piece into the next.
        row("across pieces", {u"foo"_s, u"bar"_s}, u"foobar"_s, "");
        row("across pieces, shorter", {u"abc"_s, u"def"_s}, u"cd"_s, "");
        // A blank query finds nothing; blanks inside a query are matched.
        row("empty query", {u"text"_s}, QString(), "");
        row("blank query", {u"a  \t b"_s}, u" \t "_s, "");
        row("inner blank", {u"say A B"_s}, u"a b"_s, "0:4+3");
        row("nothing", {u"text"_s}, u"other"_s, "");
        row("empty pieces", {QString(), QString()}, u"a"_s, "");
        // A match never splits a character.
        row("before a combining mark", {u"cafe\u0301"_s}, u"cafe"_s, "");
        row("with its combining mark", {u"cafe\u0301 x"_s}, u"cafe\u0301"_s, "0:0+5");
        row("starting on a mark", {u"e\u0301x"_s}, u"\u0301x"_s, "");
        row("a whole pair", {u"a\U0001F600b"_s}, u"\U0001F600"_s, "0:1+2");
        row("half a pair, first", {u"a\U0001F600b"_s}, QString(QChar(0xD83D)), "");
        row("half a pair, second", {u"a\U0001F600b"_s}, QString(QChar(0xDE00)) + u"b"_s, "");
        row("lone surrogate in text", {QString(QChar(0xD800)) + u"abc"_s}, u"abc"_s, "0:1+3");
    }

    void matches()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, query);
        QFETCH(QString, want);
        const std::vector<FindText> pieces = prepared(texts);
        const QList<TextMatch> matches = findInTexts(pieces, query);
        QCOMPARE(describe(matches), want);
        // Every match lies inside its own piece.
        for (const TextMatch &match : matches) {
            QVERIFY(match.length > 0);
            QVERIFY(match.start + match.length <= texts.at(match.piece).size());
        }
    }

    void foldingKeepsPositions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("latin") << u"Hello, World!"_s;
        QTest::newRow("cyrillic") << u"Ёлка и ЁЖ, Щука"_s;
        QTest::newRow("greek") << u"ΛΟΓΟΣ λογος"_s;
        QTest::newRow("pairs") << u"\U00010400\U0001F600x"_s;
        QTest::newRow("marks") << u"cafe\u0301 i\u0307"_s;
        QTest::newRow("dotted capital I") << u"İstanbul"_s;
    }

    void foldingKeepsPositions()
    {
        // Without a decomposed "ё", folding keeps every position, so a view
        // may use the positions of the folded text as they are.
        QFETCH(QString, text);
        const QString folded = foldForFind(text);
        QCOMPARE(folded.size(), text.size());
        QCOMPARE(foldForFind(folded), folded);
        QCOMPARE(FindText(text).find(foldForFind(text)), (QList<TextRange>{{0, text.size()}}));
    }

    void containsSeesPartialCharacters()
    {
        // A longer query can only match where the shorter one occurs at all,
        // also where it would split a character.
        const FindText text(u"cafe\u0301"_s);
        QVERIFY(text.find(u"cafe"_s).isEmpty());
        QVERIFY(text.contains(u"cafe"_s));
        QVERIFY(!text.contains(QString()));
        QVERIFY(!text.contains(u"tea"_s));
    }

    void lineOfAPosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<qsizetype>("line");
        const QString lines = u"е\u0308\nab\ncd"_s;
        QTest::newRow("start") << lines << qsizetype(0) << qsizetype(0);
        QTest::newRow("on the line break") << lines << qsizetype(2) << qsizetype(0);
        QTest::newRow("after a decomposed ё") << lines << qsizetype(3) << qsizetype(1);
        QTest::newRow("last line") << lines << qsizetype(6) << qsizetype(2);
        QTest::newRow("past the end") << lines << qsizetype(99) << qsizetype(2);
        QTest::newRow("before the start") << u"a\nb"_s << qsizetype(-1) << qsizetype(0);
    }

    void lineOfAPosition()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, position);
        QFETCH(qsizetype, line);
        QCOMPARE(FindText(text).lineOf(position), line);
    }

    void hugeText()
    {
        // Half a million pairs and a needle at the very end: every match is
        // found at its own place, none is lost or doubled.
        const qsizetype repeats = 500'000;
        QString text = u"ab"_s.repeated(repeats) + u"Ёж"_s;
        const FindText prepared(text);
        const QList<TextRange> pairs = prepared.find(findQuery(u"AB"));
        QCOMPARE(pairs.size(), repeats);
        QCOMPARE(pairs.first(), (TextRange{0, 2}));
        QCOMPARE(pairs.last(), (TextRange{2 * (repeats - 1), 2}));
        QCOMPARE(prepared.find(findQuery(u"еж")), (QList<TextRange>{{2 * repeats, 2}}));
        QCOMPARE(prepared.find(findQuery(u"bab")).size(), repeats / 2);
    }
};

QTEST_APPLESS_MAIN(TestTextFind)
#include "test_text_find.moc"
