#pragma once

#include <QByteArray>

#include <array>
#include <chrono>
#include <optional>

namespace orvane {

// Every pause, poll and time limit of the program in one place, so a test can
// shorten them all at once. The shipped program uses the defaults.
struct Timings {
    // Home state polls.
    std::chrono::milliseconds balancePoll{std::chrono::seconds(3)};
    std::chrono::milliseconds desktopQueuePoll{std::chrono::seconds(3)};
    std::chrono::milliseconds schedulePoll{std::chrono::seconds(15)};

    // Request pipeline: one exchange, request and whole answer body included;
    // the pause before repeat 1, 2, 3 and 4.
    std::chrono::milliseconds exchangeLimit{std::chrono::seconds(30)};
    std::array<std::chrono::milliseconds, 4> retryPauses{std::chrono::seconds(1), std::chrono::seconds(2),
                                                         std::chrono::seconds(5), std::chrono::seconds(8)};

    // Agent: how long a cancelled engine may take to end before it is killed;
    // the engine's one-time warm-up.
    std::chrono::milliseconds cancelGracePeriod{std::chrono::seconds(5)};
    std::chrono::milliseconds warmupTimeLimit{std::chrono::minutes(2)};

    // Task screen: live events are flushed into the list, the task is
    // reloaded, the run's liveness is ticked, a dropped connection is probed.
    std::chrono::milliseconds liveEventFlush{std::chrono::milliseconds(250)};
    std::chrono::milliseconds taskRefresh{std::chrono::seconds(4)};
    std::chrono::milliseconds livenessTick{std::chrono::seconds(1)};
    std::chrono::milliseconds reconnectProbe{std::chrono::seconds(5)};
    // A running run's transcript notes that no event came for this long.
    std::chrono::milliseconds transcriptStallNote{std::chrono::seconds(30)};

    // Closing the window: how long the program waits for its runs to stop
    // and be completed as canceled before it quits.
    std::chrono::milliseconds closeRunsLimit{std::chrono::seconds(6)};

    // Log viewer re-read.
    std::chrono::milliseconds logReread{std::chrono::seconds(2)};

    // What every new object takes its timings from.
    [[nodiscard]] static const Timings &current();
    // Tests only: replaces current() from now on; none restores the shipped values.
    static void setForTests(std::optional<Timings> timings);
};

// The end-to-end journeys' hold on the schedules' time, so that a journey
// need not wait out a real minute for a schedule it made. Only the journey
// harness sets the variables; a start without them (every start a person
// makes) keeps the wall clock and the shipped poll, and nothing of it shows
// in the window.
// - ORVANE_TEST_CLOCK_OFFSET_MS: the schedules' clock (which schedule is due,
//   when a run ran) runs this many milliseconds ahead of the wall clock. The
//   schedule dialog keeps the wall clock, so a time typed a few minutes ahead
//   is accepted as a person would type it and is due at once.
// - ORVANE_TEST_SCHEDULE_POLL_MS: the period of the schedule poll.
// A value that is not a whole number, or a poll below one millisecond, is
// ignored.
struct HarnessClock {
    std::chrono::milliseconds scheduleClockOffset{0};
    std::optional<std::chrono::milliseconds> schedulePoll;

    [[nodiscard]] static HarnessClock read(const QByteArray &clockOffset, const QByteArray &schedulePoll);
    // read() of the two variables, once at start.
    [[nodiscard]] static HarnessClock fromEnvironment();
    // The timings with the harness's poll, when it sets one.
    [[nodiscard]] Timings applyTo(Timings timings) const;
};

} // namespace orvane
