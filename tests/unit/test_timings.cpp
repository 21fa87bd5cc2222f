/*
 * Pins the default values of the timing settings and checks the switch that lets tests replace
 * them. A default-constructed Timings holds the shipped values, while Timings::current() returns
 * the ones in force. Setting a replacement changes what current() returns until std::nullopt
 * brings the shipped values back.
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
        const Timings t;
        QCOMPARE(t.balancePoll, 3s);
        QCOMPARE(t.desktopQueuePoll, 3s);
        QCOMPARE(t.schedulePoll, 15s);
        QCOMPARE(t.exchangeLimit, 30s);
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
        QCOMPARE(Timings::current().balancePoll, 3s);
        Timings fast;
        fast.balancePoll = 10ms;
        Timings::setForTests(fast);
        QCOMPARE(Timings::current().balancePoll, 10ms);
        // Without this step the 10 ms poll would stay in force for whatever runs later in the same
        // process.
        Timings::setForTests(std::nullopt);
        QCOMPARE(Timings::current().balancePoll, 3s);
    }
};

QTEST_GUILESS_MAIN(TestTimings)
#include "test_timings.moc"
