/*
 * Supplies the timings the program reads, with two ways to vary them. Timings::current() returns
 * the override when setForTests() has stored one, otherwise a default-built set. HarnessClock
 * turns two environment variables into optional adjustments, and its poll takes effect only
 * through the copy that applyTo() returns.
 */
#include "core/timings.h"

#include <QtGlobal>

namespace orvane {

namespace {

std::optional<Timings> & override()
{
    static std::optional<Timings> timings;
    return timings;
}

const Timings &shipped()
{
    static const Timings timings;
    return timings;
}

} // namespace

const Timings &Timings::current()
{
    const auto &set = override();
    return set ? *set : shipped();
}

void Timings::setForTests(std::optional<Timings> timings)
{
    override() = std::move(timings);
}

namespace {

std::optional<qint64> wholeNumber(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

HarnessClock HarnessClock::read(const QByteArray &clockOffset, const QByteArray &schedulePoll)
{
    HarnessClock clock;
    if (const std::optional<qint64> offset = wholeNumber(clockOffset)) {
        clock.scheduleClockOffset = std::chrono::milliseconds(*offset);
    }
    // A zero or negative poll leaves schedulePoll unset, while the offset above may be negative.
    if (const std::optional<qint64> poll = wholeNumber(schedulePoll); poll && *poll >= 1) {
        clock.schedulePoll = std::chrono::milliseconds(*poll);
    }
    return clock;
}

HarnessClock HarnessClock::fromEnvironment()
{
    return read(qgetenv("ORVANE_TEST_CLOCK_OFFSET_MS"), qgetenv("ORVANE_TEST_SCHEDULE_POLL_MS"));
}

Timings HarnessClock::applyTo(Timings timings) const
{
    if (schedulePoll) {
        timings.schedulePoll = *schedulePoll;
    }
    return timings;
}

} // namespace orvane
