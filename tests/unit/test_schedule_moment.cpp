// The schedule dialog's reading of a typed date and time, in a zone with
// summer time: the format, the ranges, the calendar, the past, and the two
// changes of the clock.

#include "presentation/schedule_moment.h"

#include "../support/zone_test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <ctime>

using namespace orvane;

namespace {

// Qt reads a date and time given without a zone as local time, so the result depends on the zone
// in force when this is called. It is called only from inside the test slots.
QDateTime local(int year, int month, int day, int hours, int minutes, int seconds = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hours, minutes, seconds));
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: the table is filled
// first, then the slot runs once per row. One pair checks how typed text is parsed, the other the
// moment proposed by default. Both pass the current time in as an argument, so no row depends on
// the machine's clock.
class TestScheduleMoment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsATypedMoment_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // An invalid value marks a row whose input must be refused; field and error then say how.
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");
        // These texts are compared whole with what the parser returns, so rewording a message
        // there means rewording it here too.
        const QString format = QStringLiteral("Укажите дату в формате ДД.ММ.ГГГГ.");
        const QString timeFormat = QStringLiteral("Укажите время в формате ЧЧ:ММ.");
        const QString range = QStringLiteral("Такого времени нет: часы от 00 до 23, минуты от 00 до 59.");
        const QString calendar = QStringLiteral("Такой даты нет в календаре: проверьте день и месяц.");
        const QString past = QStringLiteral("Это время уже прошло. Выберите время в будущем.");
        const QString date = QStringLiteral("date");
        const QString time = QStringLiteral("time");
        // Now is 01.01.2030 12:00:30.
        QTest::newRow("plain") << "05.03.2031"
                               << "10:00" << local(2031, 3, 5, 10, 0) << QString() << QString();
        // Blanks around either text are dropped, and day, month and hour may have one digit.
        // Minutes may not: see "one-digit minutes" below.
        QTest::newRow("short numbers, blanks") << " 5.3.2031 "
                                               << "9:05 " << local(2031, 3, 5, 9, 5) << QString() << QString();
        // 12:01 is read as 12:01:00, thirty seconds after now, which is enough to be accepted.
        QTest::newRow("a minute after now") << "01.01.2030"
                                            << "12:01" << local(2030, 1, 1, 12, 1) << QString() << QString();
        QTest::newRow("29 February of a leap year") << "29.02.2032"
                                                    << "08:00" << local(2032, 2, 29, 8, 0) << QString() << QString();
        // 12:00 is read as 12:00:00, thirty seconds before now, so the current minute is already
        // refused.
        QTest::newRow("now is past") << "01.01.2030"
                                     << "12:00" << QDateTime() << time << past;
        // A past moment is blamed on the time field even when the date alone puts it in the past.
        QTest::newRow("last year") << "31.12.2029"
                                   << "23:59" << QDateTime() << time << past;
        QTest::newRow("no such day") << "31.02.2031"
                                     << "10:00" << QDateTime() << date << calendar;
        // The same day and month pass for 2032 above, so the year takes part in the calendar
        // check.
        QTest::newRow("29 February otherwise") << "29.02.2031"
                                               << "10:00" << QDateTime() << date << calendar;
        QTest::newRow("month 13") << "01.13.2031"
                                  << "10:00" << QDateTime() << date << calendar;
        // Day 0 and month 13 have the right shape, so they get the calendar message and not the
        // format one.
        QTest::newRow("day 0") << "00.03.2031"
                               << "10:00" << QDateTime() << date << calendar;
        QTest::newRow("iso date") << "2031-03-05"
                                  << "10:00" << QDateTime() << date << format;
        QTest::newRow("empty date") << ""
                                    << "10:00" << QDateTime() << date << format;
        // Both texts are malformed here; the date is reported, so its format is checked before the
        // time.
        QTest::newRow("a wrong date before a wrong time") << "5/3/2031"
                                                          << "late" << QDateTime() << date << format;
        // 24:00 is refused, not taken as midnight of the next day.
        QTest::newRow("hour 24") << "05.03.2031"
                                 << "24:00" << QDateTime() << time << range;
        QTest::newRow("minute 60") << "05.03.2031"
                                   << "10:60" << QDateTime() << time << range;
        // Fixes the order of checks: 31.02 fits the date format and 25:00 the time format, then
        // the range error wins over the calendar error.
        QTest::newRow("a range error before a calendar one") << "31.02.2031"
                                                             << "25:00" << QDateTime() << time << range;
        QTest::newRow("no colon") << "05.03.2031"
                                  << "1000" << QDateTime() << time << timeFormat;
        QTest::newRow("one-digit minutes") << "05.03.2031"
                                           << "10:5" << QDateTime() << time << timeFormat;
        // Europe/Berlin skips 02:00-03:00 on 30.03.2031 and runs 02:00-03:00
        // twice on 26.10.2031.
        QTest::newRow("a skipped time is read as the clock before the change")
            << "30.03.2031"
            << "02:30" << QDateTime::fromString(QStringLiteral("2031-03-30T03:30:00+02:00"), Qt::ISODate) << QString()
            << QString();
        // The first 02:30 is at +02:00, which is 00:30 UTC; the second, at +01:00, would be 01:30
        // UTC.
        QTest::newRow("a doubled time is its first occurrence")
            << "26.10.2031"
            << "02:30" << QDateTime::fromString(QStringLiteral("2031-10-26T02:30:00+02:00"), Qt::ISODate) << QString()
            << QString();
        QTest::newRow("after the autumn change")
            << "26.10.2031"
            << "03:30" << QDateTime::fromString(QStringLiteral("2031-10-26T03:30:00+01:00"), Qt::ISODate) << QString()
            << QString();
    }

    void readsATypedMoment()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QDateTime, at);
        QFETCH(QString, field);
        QFETCH(QString, error);
        const ScheduleMoment moment = parseScheduleMoment(date, time, local(2030, 1, 1, 12, 0, 30));
        // Validity is compared first, so a row that is wrongly accepted or refused stops here,
        // before the instants are compared.
        QCOMPARE(moment.isValid(), at.isValid());
        if (at.isValid()) {
            // Expected values come partly as local times and partly with a fixed offset, so
            // instants are compared. The skipped 02:30, taken at +01:00, is 01:30 UTC, the same
            // instant as 03:30 at +02:00.
            QCOMPARE(moment.at.toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
            QVERIFY(moment.error.isEmpty());
        }
        QCOMPARE(moment.field, field);
        QCOMPARE(moment.error, error);
    }

    void proposesAnHourAheadOnAWholeMinute_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("proposed");
        // 12:00:30 plus an hour is 13:00:30, which goes up to the next whole minute, 13:01.
        QTest::newRow("between minutes") << local(2030, 1, 1, 12, 0, 30) << local(2030, 1, 1, 13, 1);
        // A sum already on a whole minute stays as it is: 13:00, not 13:01.
        QTest::newRow("on a minute") << local(2030, 1, 1, 12, 0) << local(2030, 1, 1, 13, 0);
        // 23:59:01 plus an hour is 00:59:01 on 1 January, rounded up to 01:00, so day, month and
        // year all carry over.
        QTest::newRow("over midnight") << local(2030, 12, 31, 23, 59, 1) << local(2031, 1, 1, 1, 0);
        // An hour of time, not of the clock, across the spring change.
        QTest::newRow("across the spring change")
            << local(2031, 3, 30, 1, 30)
            << QDateTime::fromString(QStringLiteral("2031-03-30T03:30:00+02:00"), Qt::ISODate);
    }

    void proposesAnHourAheadOnAWholeMinute()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, proposed);
        // For the spring row, 01:30 at +01:00 is 00:30 UTC; an hour later is 01:30 UTC, which the
        // clock shows as 03:30.
        QCOMPARE(defaultScheduleMoment(now).toMSecsSinceEpoch(), proposed.toMSecsSinceEpoch());
    }
};

// Europe/Berlin changes its clock on the last Sundays of March and October.
ORVANE_TEST_MAIN_IN_ZONE(TestScheduleMoment, "Europe/Berlin")

#include "test_schedule_moment.moc"
