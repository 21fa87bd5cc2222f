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
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::fprintf(stderr, "[%7.2f] %s MONO %.3f\n", double(clock.nsecsElapsed()) / 1e6, what,
                     ts.tv_sec * 1e3 + ts.tv_nsec / 1e6);
    }
}

} // namespace orvane
