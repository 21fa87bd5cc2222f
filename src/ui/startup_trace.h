#pragma once

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvane {

// With ORVANE_TRACE_STARTUP set, writes "[ms] what" to standard error: the
// milestones of a start, for profiling it (the benchmark measures the whole).
inline void startupTrace(const char *what)
{
    static const bool enabled = std::getenv("ORVANE_TRACE_STARTUP") != nullptr;
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    if (enabled) {
        // The system's monotonic clock too, to line the milestones up with a
        // profiler's samples (perf record -k CLOCK_MONOTONIC).
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "[%7.2f] %s (monotonic %.3f ms)\n", double(clock.nsecsElapsed()) / 1e6, what,
                     double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
    }
}

} // namespace orvane
