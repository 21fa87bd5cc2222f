// The pure rules of schedules and of the desktop queue: next times, the due
// test, the agent's name and the project ids a claim sends. Local time is
// Europe/Berlin's, which has summer time.

#include "app/background/desktop_queue.h"
#include "app/background/schedules.h"

#include "../support/zone_test_main.h"

#include <QTest>

#include <ctime>

using namespace orvane;

namespace {

// Made after the zone is set, not before main.
QDateTime base()
{
    // Winter time in Berlin. The rows of nextRun reach at most 14 days on, to 24 March, so none of
    // them crosses the change on 29 March.
    return QDateTime(QDate(2026, 3, 10), QTime(9, 30), Qt::LocalTime);
}

// The year is fixed at 2026 because the rows are built around that year's two clock changes.
QDateTime berlin(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Leaves wallClockTime alone; a test that needs a kept time sets it on the returned schedule.
LocalTaskSchedule scheduleAt(const QString &kind, const QDateTime &next, bool enabled = true)
{
    LocalTaskSchedule s;
    s.id = QStringLiteral("s");
    s.scheduleKind = kind;
    s.nextRunAt = Timestamp::fromDateTime(next);
    s.enabled = enabled;
    return s;
}

} // namespace

// Most tests build a schedule with scheduleAt, give it the time its run ended and compare the next
// due time. nextLocalScheduleRun gives only that time, while localScheduleMovedOn gives the whole
// schedule with its kept wall-clock time; the summer-time test checks that the two agree. The last
// tests cover the due check, the agent's name and the list of project ids, and share no state with
// the others.
class TestScheduleRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDateTime>("endedAt");
        QTest::addColumn<QDateTime>("expected"); // invalid: none

        QTest::newRow("daily, ended the same day") << "daily" << base().addSecs(120) << base().addDays(1);
        // Missed runs are not made up one by one: the end is a minute past day 3, so the next time
        // is day 4.
        QTest::newRow("daily, three days late") << "daily" << base().addDays(3).addSecs(60) << base().addDays(4);
        // A due time equal to the end still counts as next, so the result is day 2 and not day 3.
        QTest::newRow("daily, ended exactly on a later time") << "daily" << base().addDays(2) << base().addDays(2);
        // Steps are whole weeks from the old due time, not from the end: day 7 has passed by day
        // 10, so day 14 is next.
        QTest::newRow("weekly, ten days late") << "weekly" << base().addDays(10) << base().addDays(14);
        QTest::newRow("once") << "once" << base() << QDateTime();
        // Only daily and weekly repeat here; another kind gives no next time, just like "once".
        QTest::newRow("monthly runs once") << "monthly" << base() << QDateTime();
        QTest::newRow("unknown kind runs once") << "" << base() << QDateTime();
    }

    void nextRun()
    {
        QFETCH(QString, kind);
        QFETCH(QDateTime, endedAt);
        QFETCH(QDateTime, expected);
        const std::optional<Timestamp> next =
            nextLocalScheduleRun(scheduleAt(kind, base()), Timestamp::fromDateTime(endedAt));
        QCOMPARE(next.has_value(), expected.isValid());
        if (next) {
            QCOMPARE(next->dateTime(), expected);
            // A schedule kept in local time must come back in local time; the UTC case has its own
            // test below.
            QVERIFY(!next->isUtc());
        }
    }

    // Daily and weekly runs keep their time by the local clock across both
    // changes of summer time (29 March and 25 October 2026 in Berlin). An
    // invalid wall-clock time: none kept.
    void nextRunAcrossSummerTime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDateTime>("due");
        // The time of day the schedule brings along when its due time had to be moved out of the
        // skipped hour. expectedKeptTime is what it must carry afterwards.
        QTest::addColumn<QTime>("keptTime");
        QTest::addColumn<QDateTime>("endedAt");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QTime>("expectedKeptTime");

        // 09:30 on 28 March is 08:30 UTC and 09:30 on 29 March is 07:30 UTC. Adding 24 hours would
        // give 10:30.
        QTest::newRow("daily, over spring forward (23 hours)")
            << "daily" << berlin(3, 28, 9, 30) << QTime() << berlin(3, 28, 9, 35) << berlin(3, 29, 9, 30) << QTime();
        // Here 24 hours would give 08:30, an hour early: 07:30 UTC has to become 08:30 UTC.
        QTest::newRow("daily, over autumn back (25 hours)")
            << "daily" << berlin(10, 24, 9, 30) << QTime() << berlin(10, 24, 9, 35) << berlin(10, 25, 9, 30) << QTime();
        QTest::newRow("weekly, over spring forward")
            << "weekly" << berlin(3, 25, 18, 0) << QTime() << berlin(3, 25, 19, 0) << berlin(4, 1, 18, 0) << QTime();
        QTest::newRow("weekly, over autumn back") << "weekly" << berlin(10, 21, 18, 0) << QTime()
                                                  << berlin(10, 21, 19, 0) << berlin(10, 28, 18, 0) << QTime();
        // The end, 10:00 on 31 March, is past that day's 09:30, so the next run is on 1 April.
        QTest::newRow("daily, days behind across spring forward")
            << "daily" << berlin(3, 26, 9, 30) << QTime() << berlin(3, 31, 10, 0) << berlin(4, 1, 9, 30) << QTime();
        // Weekly steps from 7 October give 14, 21 and 28 October. The end falls exactly on the
        // last one, which is kept, even with the change in between.
        QTest::newRow("weekly, weeks behind across autumn back")
            << "weekly" << berlin(10, 7, 8, 0) << QTime() << berlin(10, 28, 8, 0) << berlin(10, 28, 8, 0) << QTime();
        // The skipped hour: later by the clock that day, the instant it would
        // have been, and its own time again the day after.
        QTest::newRow("daily, into the skipped hour") << "daily" << berlin(3, 28, 2, 30) << QTime()
                                                      << berlin(3, 28, 2, 35) << berlin(3, 29, 3, 30) << QTime(2, 30);
        // Due at 03:30 only because 02:30 did not exist that day. The kept 02:30 brings the next
        // run back to its own time and is then cleared; without it the schedule would stay at
        // 03:30.
        QTest::newRow("daily, out of the skipped hour") << "daily" << berlin(3, 29, 3, 30) << QTime(2, 30)
                                                        << berlin(3, 29, 3, 35) << berlin(3, 30, 2, 30) << QTime();
        // 02:00 is the first minute that is skipped, so it moves by the full hour to 03:00 and is
        // kept as well.
        QTest::newRow("weekly, into the skipped hour")
            << "weekly" << berlin(3, 22, 2, 0) << QTime() << berlin(3, 22, 2, 5) << berlin(3, 29, 3, 0) << QTime(2, 0);
        // The doubled hour: the first 02:30, once.
        QTest::newRow("daily, into the doubled hour")
            << "daily" << berlin(10, 24, 2, 30) << QTime() << berlin(10, 24, 2, 35) << berlin(10, 25, 2, 30) << QTime();
        // The second 02:30 of that night must not count as a new run, so the next one is on the
        // 26th.
        QTest::newRow("daily, ended within the doubled hour")
            << "daily" << berlin(10, 25, 2, 30) << QTime() << berlin(10, 25, 2, 45) << berlin(10, 26, 2, 30) << QTime();
    }

    void nextRunAcrossSummerTime()
    {
        QFETCH(QString, kind);
        QFETCH(QDateTime, due);
        QFETCH(QTime, keptTime);
        QFETCH(QDateTime, endedAt);
        QFETCH(QDateTime, expected);
        QFETCH(QTime, expectedKeptTime);
        LocalTaskSchedule schedule = scheduleAt(kind, due);
        // An invalid time in the row leaves the optional unset, so the schedule starts with no
        // kept time.
        if (keptTime.isValid()) {
            schedule.wallClockTime = keptTime;
        }
        const std::optional<LocalTaskSchedule> moved = localScheduleMovedOn(schedule, Timestamp::fromDateTime(endedAt));
        QVERIFY(moved);
        QCOMPARE(moved->nextRunAt.dateTime(), expected);
        // QDateTime equality compares instants, so 07:30 UTC would equal 09:30 at +02:00. The
        // offset check also makes sure the result is expressed in the expected local time.
        QCOMPARE(moved->nextRunAt.dateTime().offsetFromUtc(), expected.offsetFromUtc());
        // An unset optional becomes an invalid QTime, which is how the table writes "none kept".
        QCOMPARE(moved->wallClockTime.value_or(QTime()), expectedKeptTime);
        QCOMPARE(nextLocalScheduleRun(schedule, Timestamp::fromDateTime(endedAt)), moved->nextRunAt);
    }

    // The autumn night's first 02:30 is summer time's.
    void doubledHourRunsAtTheFirstOfTheTwo()
    {
        const std::optional<Timestamp> next = nextLocalScheduleRun(
            scheduleAt(QStringLiteral("daily"), berlin(10, 24, 2, 30)), Timestamp::fromDateTime(berlin(10, 24, 3, 0)));
        QVERIFY(next);
        // 7200 seconds is the summer offset; the second 02:30 would give 3600. The text checked
        // next carries no offset, so it could not tell the two apart.
        QCOMPARE(next->dateTime().offsetFromUtc(), 2 * 3600);
        QCOMPARE(next->toIso(), QStringLiteral("2026-10-25T02:30:00.000"));
    }

    // A schedule kept in UTC stays in UTC and keeps the local time of day.
    void utcScheduleKeepsTheLocalTimeOfDay()
    {
        LocalTaskSchedule schedule = scheduleAt(QStringLiteral("daily"), berlin(3, 28, 9, 30));
        // Replaces the local due time with the same instant in UTC: 09:30 at +01:00 is 08:30Z.
        schedule.nextRunAt = *Timestamp::parse(u"2026-03-28T08:30:00Z");
        const std::optional<Timestamp> next =
            nextLocalScheduleRun(schedule, Timestamp::fromDateTime(berlin(3, 28, 10, 0)));
        QVERIFY(next && next->isUtc());
        // 09:30 on 29 March is at +02:00, hence 07:30Z. Keeping the UTC time of day would give
        // 08:30Z, which is 10:30 in Berlin.
        QCOMPARE(next->toIso(), QStringLiteral("2026-03-29T07:30:00.000Z"));
    }

    // A daily 02:30 through the spring week, saved and read back after every
    // run as the state file does: only the skipped night runs at 03:30, and
    // the kept time is in the file only until then.
    void dailyThroughSpringForwardAndTheStateFile()
    {
        LocalTaskSchedule schedule = scheduleAt(QStringLiteral("daily"), berlin(3, 27, 2, 30));
        QStringList readings;
        for (int day = 0; day < 4; ++day) {
            // Each run ends five minutes after it was due, well before the next one, so every pass
            // moves on by a single day.
            const QDateTime ended = schedule.nextRunAt.dateTime().addSecs(5 * 60);
            const std::optional<LocalTaskSchedule> moved =
                localScheduleMovedOn(schedule, Timestamp::fromDateTime(ended));
            QVERIFY(moved);
            const Json saved = moved->toJson();
            // The key is written only while a time is kept, which here is after the pass that
            // lands on 29 March.
            QCOMPARE(saved.contains("wall_clock_time"), moved->wallClockTime.has_value());
            // The next pass goes on from the schedule read back, not from the one in memory. If
            // saving lost the kept 02:30, the reading for 30 March would be 03:30.
            schedule = LocalTaskSchedule::fromJson(Json::parse(saved.dump()));
            QCOMPARE(schedule.nextRunAt, moved->nextRunAt);
            QCOMPARE(schedule.wallClockTime, moved->wallClockTime);
            readings << schedule.nextRunAt.toIso();
        }
        QCOMPARE(readings,
                 (QStringList{QStringLiteral("2026-03-28T02:30:00.000"), QStringLiteral("2026-03-29T03:30:00.000"),
                              QStringLiteral("2026-03-30T02:30:00.000"), QStringLiteral("2026-03-31T02:30:00.000")}));
    }

    // An unreadable kept time is dropped, never the schedule.
    void unreadableKeptTimeIsIgnored()
    {
        // Each value is raw JSON put into the object below: a string that is no time of day, a
        // number and a null. The quotes of the first are part of it.
        for (const char *value : {R"("25:99")", "7", "null"}) {
            const Json object =
                Json::parse(std::string(R"({"id":"s","schedule_kind":"daily","next_run_at":"2026-03-30T02:30:00.000",)")
                            + R"("wall_clock_time":)" + value + "}");
            const LocalTaskSchedule schedule = LocalTaskSchedule::fromJson(object);
            QVERIFY2(!schedule.wallClockTime, value);
            QCOMPARE(schedule.nextRunAt.toIso(), QStringLiteral("2026-03-30T02:30:00.000"));
        }
    }

    void due_data()
    {
        QTest::addColumn<int>("msAhead");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("due");
        QTest::newRow("in the past") << -60000 << true << true;
        // Together with the next row this fixes the edge: 999 ms ahead is already due, 1000 ms is
        // not.
        QTest::newRow("within the next second") << 999 << true << true;
        QTest::newRow("one second ahead") << 1000 << true << false;
        // Disabled wins over a due time a minute in the past.
        QTest::newRow("disabled") << -60000 << false << false;
    }

    void due()
    {
        QFETCH(int, msAhead);
        QFETCH(bool, enabled);
        QFETCH(bool, due);
        QCOMPARE(isLocalScheduleDue(scheduleAt(QStringLiteral("once"), base().addMSecs(msAhead), enabled), base()),
                 due);
    }

    void agentName_data()
    {
        // A null text: nothing saved.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        // A saved name is used alone, without the host name.
        QTest::newRow("saved, trimmed") << QStringLiteral("  Рабочий ") << "pc"
                                        << "Рабочий";
        QTest::newRow("none saved") << QString() << " pc-7 "
                                    << "Orvane Desktop · pc-7";
        // A text of blanks counts as nothing saved, so the name is built from the host.
        QTest::newRow("blank saved") << QStringLiteral("  ") << "pc"
                                     << "Orvane Desktop · pc";
        // With no host name left after trimming, the separator goes too.
        QTest::newRow("no host name") << QString() << "  "
                                      << "Orvane Desktop";
    }

    void agentName()
    {
        QFETCH(QString, saved);
        QFETCH(QString, host);
        QFETCH(QString, name);
        // Only a null text becomes nullopt. The blank one is passed on as a value, so the tested
        // function itself has to treat it as missing.
        QCOMPARE(desktopAgentName(saved.isNull() ? std::nullopt : std::optional<QString>(saved), host), name);
    }

    // Two folders of one server project send its id once; blank ids are left out.
    void claimProjectIds()
    {
        const auto project = [](const QString &serverId) {
            LocalProject p;
            p.serverProjectId = serverId;
            return p;
        };
        // Ids are trimmed before they are compared, so " p1 " is the same as "p1". The result
        // keeps the order in which ids first appear.
        QCOMPARE(queueProjectIds({project(QStringLiteral("p1")), project(QStringLiteral(" p1 ")),
                                  project(QStringLiteral("   ")), project(QStringLiteral("p2")),
                                  project(QStringLiteral("p1"))}),
                 (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
        QVERIFY(queueProjectIds({project(QString())}).isEmpty());
    }
};

// Europe/Berlin changes its clock on the last Sundays of March and October.
ORVANE_TEST_MAIN_IN_ZONE(TestScheduleRules, "Europe/Berlin")
#include "test_schedule_rules.moc"
