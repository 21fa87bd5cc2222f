/*
 * Prints start-up marks to stderr, in milliseconds since startupClock() was first used, if
 * ORVANE_TRACE_STARTUP is set, even to nothing.
 */
#pragma once
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
namespace orvane {
inline QElapsedTimer &startupClock()
{
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    return t;
}
inline void startupTrace(const char *what)
{
    static const bool on = std::getenv("ORVANE_TRACE_STARTUP");
    if (on)
        std::fprintf(stderr, "[%7.2f] %s\n", startupClock().nsecsElapsed() / 1e6, what);
}
} // namespace orvane
