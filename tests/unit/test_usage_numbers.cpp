// The usage table's numbers and rows: backend values of every shape become
// clamped integers, grouped digits and searchable titles.

#include "app/home/usage.h"
#include "core/records.h"
#include "presentation/usage_numbers.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <limits>

using namespace orvane;

namespace {

// The ends of the signed 64-bit range, where numbers and sums too large to hold are expected to
// stop.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

Json parsed(const char *text)
{
    return Json::parse(text);
}

} // namespace

class TestUsageNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Numbers and text follow different rules. A JSON number is cut toward zero and clamped to the
    // 64-bit range; text must be a whole decimal integer that fits, with blanks around it and one
    // sign allowed, or it counts as 0. Other JSON types count as 0 too, booleans included.
    void asInt_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("integer") << "42" << qint64(42);
        QTest::newRow("negative") << "-7" << qint64(-7);
        QTest::newRow("fraction cut toward zero") << "12.9" << qint64(12);
        QTest::newRow("negative fraction toward zero") << "-12.9" << qint64(-12);
        QTest::newRow("exponent") << "1.5e3" << qint64(1500);
        QTest::newRow("huge float clamps") << "1e300" << kMax;
        QTest::newRow("huge negative float clamps") << "-1e300" << kMin;
        // 2^63 is one above kMax, yet kMax converted to double rounds to this same value. A range
        // check written as "greater than kMax" in doubles would let it through to an undefined
        // cast.
        QTest::newRow("2^63 as float clamps") << "9223372036854775808.0" << kMax;
        QTest::newRow("largest integer") << "9223372036854775807" << kMax;
        QTest::newRow("smallest integer") << "-9223372036854775808" << kMin;
        // 2^64 - 1 is parsed as an unsigned integer; reinterpreted as signed it would become -1
        // instead of the upper limit.
        QTest::newRow("unsigned above 2^63 clamps") << "18446744073709551615" << kMax;
        QTest::newRow("text") << "\"500\"" << qint64(500);
        QTest::newRow("text with blanks and sign") << "\"  -12 \"" << qint64(-12);
        QTest::newRow("text with plus") << "\"+8\"" << qint64(8);
        QTest::newRow("text abc") << "\"abc\"" << qint64(0);
        // Unlike the number 12.9, which becomes 12, a fraction in text is not cut but rejected.
        QTest::newRow("text fraction") << "\"12.5\"" << qint64(0);
        QTest::newRow("text two signs") << "\"--5\"" << qint64(0);
        QTest::newRow("text sign only") << "\"-\"" << qint64(0);
        QTest::newRow("text smallest") << "\"-9223372036854775808\"" << kMin;
        // One above kMax: text out of range gives 0, whereas a number out of range is clamped.
        QTest::newRow("text beyond 64 bits") << "\"9223372036854775808\"" << qint64(0);
        // An Arabic-Indic digit three: a digit to Unicode, but only ASCII digits are accepted.
        QTest::newRow("text non-ASCII digits") << "\"\u0663\"" << qint64(0);
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("list") << "[1]" << qint64(0);
        QTest::newRow("object") << "{\"a\": 1}" << qint64(0);
        QTest::newRow("boolean") << "true" << qint64(0);
    }

    void asInt()
    {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        QCOMPARE(usageInt(Json::parse(json.toStdString())), expected);
    }

    // Cache tokens are hits plus misses; the total adds input and output to them. In the first row
    // 1000 + 500 = 1500, and 10 + 1500 + 5 = 1515. Absent fields add 0.
    void sums_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("cache");
        QTest::addColumn<qint64>("total");

        QTest::newRow("hit number, miss text") << "{\"input_tokens\": 10, \"input_cache_hit_tokens\": 1000, "
                                                  "\"input_cache_miss_tokens\": \"500\", \"output_tokens\": 5}"
                                               << qint64(1500) << qint64(1515);
        // The input is cut to 99, so the total is 99 + 1 = 100; rounding it first would give 101.
        QTest::newRow("fractional input")
            << "{\"input_tokens\": 99.99, \"output_tokens\": 1}" << qint64(0) << qint64(100);
        QTest::newRow("nothing") << "{}" << qint64(0) << qint64(0);
        // The cache sum is already kMax; adding input and output would overflow, so the total has
        // to stay there as well.
        QTest::newRow("sums stay at the top") << "{\"input_tokens\": 9223372036854775807, \"input_cache_hit_tokens\": "
                                                 "9223372036854775807, \"output_tokens\": 1}"
                                              << kMax << kMax;
        // The miss count would take the sum one below kMin and wrap it to a large positive number
        // without the clamp.
        QTest::newRow("sums stay at the bottom")
            << "{\"input_cache_hit_tokens\": -9223372036854775808, \"input_cache_miss_tokens\": -1}" << kMin << kMin;
    }

    void sums()
    {
        QFETCH(QString, row);
        QFETCH(qint64, cache);
        QFETCH(qint64, total);
        const Json parsedRow = Json::parse(row.toStdString());
        QCOMPARE(usageCacheTokens(parsedRow), cache);
        QCOMPARE(usageTotalTokens(parsedRow), total);
    }

    // Digits are grouped in threes from the right, and the sign is not counted as a digit: -999
    // stays whole while -1234 becomes "-1 234".
    void formatTokens_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("three digits") << qint64(999) << "999";
        QTest::newRow("four digits") << qint64(1000) << "1 000";
        QTest::newRow("seven digits") << qint64(1234567) << "1 234 567";
        QTest::newRow("six digits") << qint64(123456) << "123 456";
        QTest::newRow("negative") << qint64(-1234) << "-1 234";
        QTest::newRow("negative three digits") << qint64(-999) << "-999";
        QTest::newRow("largest") << kMax << "9 223 372 036 854 775 807";
        // The magnitude of kMin does not fit in qint64, so negating the value before grouping
        // would overflow.
        QTest::newRow("most negative") << kMin << "-9 223 372 036 854 775 808";
    }

    void formatTokens()
    {
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        // Qualified because the slot of the same name hides the namespace function inside this
        // class.
        QCOMPARE(orvane::formatTokens(value), expected);
    }

    // The query is trimmed, then looked for without regard to case anywhere inside either title;
    // one matching title is enough.
    void search_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("kept");

        // A query of blanks is no filter at all, so it keeps even a row with two empty titles.
        QTest::newRow("blank keeps") << ""
                                     << ""
                                     << "   " << true;
        QTest::newRow("mixed case with blanks") << "Оплата"
                                                << "интернет-магазин"
                                                << "  МаГаЗ " << true;
        QTest::newRow("task title") << "Оплата картой"
                                    << ""
                                    << "карт" << true;
        QTest::newRow("neither") << "Оплата"
                                 << "Магазин"
                                 << "склад" << false;
        // A missing title is searched as empty, not as its placeholder.
        QTest::newRow("placeholder is not searched") << ""
                                                     << "Магазин"
                                                     << "без задачи" << false;
    }

    void search()
    {
        QFETCH(QString, task);
        QFETCH(QString, project);
        QFETCH(QString, query);
        QFETCH(bool, kept);
        QCOMPARE(usageTitlesMatch(task, project, query), kept);
    }

    // Follows one answer through parsing, the row model and the filter model. The two models are
    // live together: the filter reads from the source model, so changes to the rows must reach its
    // count.
    void rowsOfAnAnswer()
    {
        // Of the six list entries only the three objects become rows; the number, the text and the
        // null are skipped without failing the rest. Kept rows stay in their original order, which
        // the indexes below rely on.
        const Json answer = parsed("{\"by_task\": [ "
                                   "            {\"task_title\": \"Оплата\", \"project_title\": \"Магазин\", \"runs\": "
                                   "\"abc\", \"input_tokens\": 1234.7, "
                                   "             \"input_cache_hit_tokens\": 1000, \"input_cache_miss_tokens\": "
                                   "\"500\", \"output_tokens\": 10, "
                                   "             \"actual_cost_rub\": 150000}, "
                                   "            5, \"text\", null, "
                                   "            {\"project_title\": 7, \"runs\": 2}, "
                                   "            {\"task_title\": null, \"task_id\": \"t\"} "
                                   "        ]}");
        const QList<UsageRow> rows = UsageRow::fromAnswer(answer);
        QCOMPARE(rows.size(), 3);

        UsageRowModel model;
        // Attached before the rows are set, so it also checks the signals the model sends while it
        // is filled; a breach is reported as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rows);
        const auto cell = [&](int row, int role) { return model.index(row).data(role).toString(); };
        QCOMPARE(cell(0, UsageRowModel::TaskTitleRole), QStringLiteral("Оплата"));
        // A run count of "abc" is no number and shows as 0, without costing the row its place.
        QCOMPARE(cell(0, UsageRowModel::RunsRole), QStringLiteral("0"));
        QCOMPARE(cell(0, UsageRowModel::InputTokensRole), QStringLiteral("1 234"));
        QCOMPARE(cell(0, UsageRowModel::CacheTokensRole), QStringLiteral("1 500"));
        // Input 1234.7 is cut to 1234, so the total is 1234 + 1500 + 10 = 2744.
        QCOMPARE(cell(0, UsageRowModel::TotalTokensRole), QStringLiteral("2 744"));
        // Compared through formatRubles, so this checks that the cost reaches the cell, not how
        // rubles are written.
        QCOMPARE(cell(0, UsageRowModel::CostRole), formatRubles(150000));
        // A missing title shows the placeholder in this role, while TaskTitleTextRole stays empty.
        // The two must remain apart, or searching for the placeholder's words would find untitled
        // rows.
        QCOMPARE(cell(1, UsageRowModel::TaskTitleRole), QStringLiteral("Без задачи"));
        QCOMPARE(cell(1, UsageRowModel::TaskTitleTextRole), QString());
        // A project title that is a number is shown as its text instead of being dropped.
        QCOMPARE(cell(1, UsageRowModel::ProjectTitleRole), QStringLiteral("7"));
        QCOMPARE(cell(2, UsageRowModel::TaskTitleRole), QStringLiteral("Без задачи"));
        // A missing project title has no placeholder, unlike a missing task title.
        QCOMPARE(cell(2, UsageRowModel::ProjectTitleRole), QString());

        UsageFilterModel kept;
        QAbstractItemModelTester keptTester(&kept, QAbstractItemModelTester::FailureReportingMode::QtTest);
        kept.setSourceModel(&model);
        QCOMPARE(kept.count(), 3);
        // Only row 0 matches, through its project "Магазин"; the leading blank and the capitals
        // make no difference.
        kept.setSearchText(QStringLiteral(" МАГ"));
        QCOMPARE(kept.count(), 1);
        kept.setSearchText(QStringLiteral("без задачи"));
        QCOMPARE(kept.count(), 0);
        // The source is emptied before the search is cleared, so the final 0 comes from having no
        // rows and not from a filter that hides them.
        model.setRows({});
        kept.setSearchText({});
        QCOMPARE(kept.count(), 0);
    }

    // An answer of the wrong shape must give an empty list, not an exception.
    void answersWithoutRows_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no by_task") << "{\"total\": {}}";
        // The object's member would pass as a row, but by_task is read only when it is a list.
        QTest::newRow("by_task not a list") << "{\"by_task\": {\"a\": {}}}";
        QTest::newRow("not an object") << "[{\"runs\": 1}]";
    }

    void answersWithoutRows()
    {
        QFETCH(QString, json);
        QVERIFY(UsageRow::fromAnswer(Json::parse(json.toStdString())).isEmpty());
    }
};

// Needs no GUI application: the item models run on QCoreApplication alone.
QTEST_GUILESS_MAIN(TestUsageNumbers)
#include "test_usage_numbers.moc"
