// The Russian plural rule: the form a count takes, its word and the count with it.

#include "presentation/plural.h"

#include <QTest>

#include <limits>

using namespace orvane;
using namespace Qt::StringLiterals;

// Runs one table of numbers through three functions: pluralFormRu picks the form, pluralWordRu the
// word for it, and pluralRu joins the number and the word. The macro lets a test column hold
// PluralForm; it specialises a Qt template, so it stays at global scope with the qualified name.
Q_DECLARE_METATYPE(orvane::PluralForm)

class TestPlural : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forms_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<PluralForm>("form");
        QTest::addColumn<QString>("want");
        // The typed parameter turns literals such as 5 into qint64; a streamed int would not match
        // the type of column n.
        const auto row = [](const char *tag, qint64 n, PluralForm form, const char *want) {
            QTest::newRow(tag) << n << form << QString::fromUtf8(want);
        };
        row("0", 0, PluralForm::Many, "0 файлов");
        row("1", 1, PluralForm::One, "1 файл");
        row("2", 2, PluralForm::Few, "2 файла");
        row("4", 4, PluralForm::Few, "4 файла");
        row("5", 5, PluralForm::Many, "5 файлов");
        // The last two digits decide before the last one: 11 ends in 1 and 12 in 2, yet both take
        // Many, as do 111 and 112.
        row("11", 11, PluralForm::Many, "11 файлов");
        row("12", 12, PluralForm::Many, "12 файлов");
        row("14", 14, PluralForm::Many, "14 файлов");
        row("21", 21, PluralForm::One, "21 файл");
        row("22", 22, PluralForm::Few, "22 файла");
        row("25", 25, PluralForm::Many, "25 файлов");
        row("101", 101, PluralForm::One, "101 файл");
        row("111", 111, PluralForm::Many, "111 файлов");
        row("112", 112, PluralForm::Many, "112 файлов");
        row("1001", 1001, PluralForm::One, "1001 файл");
        // Remainders are taken non-negative, so -21 ends in 9 and -1 in 99.
        row("-21", -21, PluralForm::Many, "-21 файлов");
        row("-1", -1, PluralForm::Many, "-1 файлов");
        // -8 leaves 2 by ten and 92 by a hundred, hence Few; -9 leaves 1 and 91, hence One.
        row("-8", -8, PluralForm::Few, "-8 файла");
        row("-9", -9, PluralForm::One, "-9 файл");
        // The extremes neither overflow nor lose the rule.
        row("max", std::numeric_limits<qint64>::max(), PluralForm::Many, "9223372036854775807 файлов");
        // The minimum has no positive counterpart in qint64, so the rule cannot start by negating
        // n.
        row("min", std::numeric_limits<qint64>::min(), PluralForm::Few, "-9223372036854775808 файла");
        row("max - 6", std::numeric_limits<qint64>::max() - 6, PluralForm::One, "9223372036854775801 файл");
    }

    void forms()
    {
        QFETCH(qint64, n);
        QFETCH(PluralForm, form);
        const QString one = u"файл"_s;
        const QString few = u"файла"_s;
        const QString many = u"файлов"_s;
        QCOMPARE(pluralFormRu(n), form);
        const QString &word = pluralWordRu(n, one, few, many);
        // Compares addresses, not text: the returned reference must be to one of the three locals,
        // so a function returning a copy would fail here.
        QCOMPARE(&word, form == PluralForm::One ? &one : form == PluralForm::Few ? &few : &many);
        // QTEST fetches the want column itself, which is why it has no QFETCH above.
        QTEST(pluralRu(n, one, few, many), "want");
    }
};

QTEST_GUILESS_MAIN(TestPlural)
#include "test_plural.moc"
