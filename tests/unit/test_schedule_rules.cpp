// The pure rules of schedules and of the desktop queue: next times, the due
// test, the agent's name and the project ids a claim sends.

#include "app/desktop_queue.h"
#include "app/schedules.h"

#include <QTest>

using namespace orvane;

namespace {

// Checks the schedule and desktop queue rules as plain functions, with all times measured from one
// fixed local moment, 10 March 2026 at 09:30. Qt Test runs a slot once for each row that the slot
// with the same name plus _data has filled in. scheduleAt turns a row into a schedule, and the
// current time or the end of the last run is passed in as an argument, so results do not depend on
// the day the tests run.
const QDateTime kBase(QDate(2026, 3, 10), QTime(9, 30), Qt::LocalTime);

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

class TestScheduleRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDateTime>("endedAt");
        QTest::addColumn<QDateTime>("expected"); // invalid: none

        QTest::newRow("daily, ended the same day") << "daily" << kBase.addSecs(120) << kBase.addDays(1);
        // Missed times are skipped, not caught up: the run ended on 13 March at 09:31, so the
        // times of 11, 12 and 13 March are gone and the next is 14 March at 09:30.
        QTest::newRow("daily, three days late") << "daily" << kBase.addDays(3).addSecs(60) << kBase.addDays(4);
        // The end time itself still counts as a next time, so the rule skips only times strictly
        // before the end.
        QTest::newRow("daily, ended exactly on a later time") << "daily" << kBase.addDays(2) << kBase.addDays(2);
        // Steps keep to the original weekday: 17 March is before the end on 20 March, so the
        // answer is 24 March, 14 days after the base.
        QTest::newRow("weekly, ten days late") << "weekly" << kBase.addDays(10) << kBase.addDays(14);
        QTest::newRow("once") << "once" << kBase << QDateTime();
        QTest::newRow("monthly runs once") << "monthly" << kBase << QDateTime();
        QTest::newRow("unknown kind runs once") << "" << kBase << QDateTime();
    }

    void nextRun()
    {
        QFETCH(QString, kind);
        QFETCH(QDateTime, endedAt);
        QFETCH(QDateTime, expected);
        const std::optional<Timestamp> next =
            nextLocalScheduleRun(scheduleAt(kind, kBase), Timestamp::fromDateTime(endedAt));
        QCOMPARE(next.has_value(), expected.isValid());
        if (next) {
            QCOMPARE(next->dateTime(), expected);
            // QDateTime compares moments, so the check above would also pass for the same moment
            // held in UTC; this one makes sure the local form is kept.
            QVERIFY(!next->isUtc());
        }
    }

    void due_data()
    {
        QTest::addColumn<int>("msAhead");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("due");
        QTest::newRow("in the past") << -60000 << true << true;
        // The limit is exclusive: 999 ms ahead is already due, 1000 ms ahead is not.
        QTest::newRow("within the next second") << 999 << true << true;
        QTest::newRow("one second ahead") << 1000 << true << false;
        QTest::newRow("disabled") << -60000 << false << false;
    }

    void due()
    {
        QFETCH(int, msAhead);
        QFETCH(bool, enabled);
        QFETCH(bool, due);
        QCOMPARE(isLocalScheduleDue(scheduleAt(QStringLiteral("once"), kBase.addMSecs(msAhead), enabled), kBase), due);
    }

    void agentName_data()
    {
        // A null text: nothing saved.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("saved, trimmed") << QStringLiteral("  Рабочий ") << "pc"
                                        << "Рабочий";
        QTest::newRow("none saved") << QString() << " pc-7 "
                                    << "Orvane Desktop · pc-7";
        QTest::newRow("blank saved") << QStringLiteral("  ") << "pc"
                                     << "Orvane Desktop · pc";
        QTest::newRow("no host name") << QString() << "  "
                                      << "Orvane Desktop";
    }

    void agentName()
    {
        QFETCH(QString, saved);
        QFETCH(QString, host);
        QFETCH(QString, name);
        // A null column value becomes an absent option, while a blank but non-null one is passed
        // as a present value, so "none saved" and "blank saved" test different inputs that must
        // give the same name.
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
        // Ids are trimmed before they are compared, so " p1 " is a duplicate of "p1", and the
        // result keeps the order of first appearance.
        QCOMPARE(queueProjectIds({project(QStringLiteral("p1")), project(QStringLiteral(" p1 ")),
                                  project(QStringLiteral("   ")), project(QStringLiteral("p2")),
                                  project(QStringLiteral("p1"))}),
                 (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
        QVERIFY(queueProjectIds({project(QString())}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScheduleRules)
#include "test_schedule_rules.moc"
