/*
 * Holds the shipped timings and an optional replacement in function-local statics; current() hands
 * out the replacement while one is set, by reference and without a lock.
 */
#include "core/timings.h"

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

} // namespace orvane
