/*
 * Pins the default durations in Timings, the process-wide override behind Timings::current(), and
 * how HarnessClock turns two raw texts into a clock offset and a schedule poll. A replaced value
 * stays visible to later calls of current() until setForTests(std::nullopt) clears it, so a test
 * that overrides must also restore. The HarnessClock rows work on a fresh Timings and leave that
 * shared state alone.
 */
#include "core/timings.h"

#include <QTest>

using namespace orvane;
using namespace std::chrono_literals;

class TestTimings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The shipped values; every other test may shorten them.
    void shippedValues()
    {
        // Default-constructed rather than taken from current(), so an override cannot affect these
        // checks.
        const Timings t;
        QCOMPARE(t.balancePoll, 3s);
        QCOMPARE(t.desktopQueuePoll, 3s);
        QCOMPARE(t.schedulePoll, 15s);
        QCOMPARE(t.exchangeLimit, 30s);
        // A named array, because the commas of a braced list would split the arguments of
        // QCOMPARE.
        const std::array<std::chrono::milliseconds, 4> pauses{1s, 2s, 5s, 8s};
        QCOMPARE(t.retryPauses, pauses);
        QCOMPARE(t.cancelGracePeriod, 5s);
        QCOMPARE(t.warmupTimeLimit, 2min);
        QCOMPARE(t.liveEventFlush, 250ms);
        QCOMPARE(t.taskRefresh, 4s);
        QCOMPARE(t.livenessTick, 1s);
        QCOMPARE(t.reconnectProbe, 5s);
        QCOMPARE(t.transcriptStallNote, 30s);
        QCOMPARE(t.logReread, 2s);
    }

    void testsReplaceAndRestoreThem()
    {
        // Holds only while no override is active, so this also checks the starting state.
        QCOMPARE(Timings::current().balancePoll, 3s);
        Timings fast;
        fast.balancePoll = 10ms;
        Timings::setForTests(fast);
        QCOMPARE(Timings::current().balancePoll, 10ms);
        Timings::setForTests(std::nullopt);
        QCOMPARE(Timings::current().balancePoll, 3s);
    }

    // What the journey harness may set, and what a start without it or with
    // a mistyped value keeps: the wall clock and the shipped poll.
    void harnessClock_data()
    {
        QTest::addColumn<QByteArray>("offset");
        QTest::addColumn<QByteArray>("poll");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<qint64>("pollMs");

        QTest::newRow("unset") << QByteArray() << QByteArray() << 0LL << 15000LL;
        QTest::newRow("both") << QByteArray("240000") << QByteArray("500") << 240000LL << 500LL;
        QTest::newRow("blanks around") << QByteArray(" 90000\n") << QByteArray(" 1000 ") << 90000LL << 1000LL;
        // The offset may be negative; the poll must be above zero, or the shipped 15000 ms stays.
        QTest::newRow("behind the wall clock") << QByteArray("-60000") << QByteArray() << -60000LL << 15000LL;
        QTest::newRow("not numbers") << QByteArray("4min") << QByteArray("fast") << 0LL << 15000LL;
        // A fraction is refused whole: "1.5" gives offset 0, not 1.
        QTest::newRow("a fraction") << QByteArray("1.5") << QByteArray("0.5") << 0LL << 15000LL;
        QTest::newRow("no poll at all") << QByteArray() << QByteArray("0") << 0LL << 15000LL;
        QTest::newRow("negative poll") << QByteArray() << QByteArray("-5") << 0LL << 15000LL;
    }

    void harnessClock()
    {
        QFETCH(QByteArray, offset);
        QFETCH(QByteArray, poll);
        QFETCH(qint64, offsetMs);
        QFETCH(qint64, pollMs);
        const HarnessClock clock = HarnessClock::read(offset, poll);
        QCOMPARE(clock.scheduleClockOffset.count(), offsetMs);
        const Timings applied = clock.applyTo(Timings());
        QCOMPARE(applied.schedulePoll.count(), pollMs);
        // Nothing else moves.
        QCOMPARE(applied.balancePoll, 3s);
        QCOMPARE(applied.desktopQueuePoll, 3s);
    }
};

QTEST_GUILESS_MAIN(TestTimings)
#include "test_timings.moc"
