#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace orvane {

// A process id names a process only while it lives; the id is handed out
// again later. The id together with the process's start time names one
// process for good. The start time is in the platform's own unit: on Linux
// clock ticks since boot (field 22 of /proc/<pid>/stat), on Windows the
// creation time in 100 ns units; it is only ever compared for equality.
struct ProcessIdentity {
    qint64 pid = 0;
    qint64 startTime = 0;
};

// What /proc/<pid>/stat tells: the state letter (field 3) and the start time
// (field 22). None when the text is not of that form. The command name in
// parentheses may hold blanks and parentheses itself, so the fields are
// counted from its last closing parenthesis.
struct ProcStat {
    char state = 0;
    qint64 startTime = 0;
};
[[nodiscard]] std::optional<ProcStat> parseProcStat(const QByteArray &text);

// The start time of the living process `pid`; none when no such process
// lives (a zombie, which only waits to be reaped, counts as gone) or the
// platform cannot tell.
[[nodiscard]] std::optional<qint64> processStartTime(qint64 pid);

// This program's own id and start time.
[[nodiscard]] ProcessIdentity currentProcessIdentity();

// The process lives and is the one named.
[[nodiscard]] bool isProcessAlive(const ProcessIdentity &process);

// Asks the named process to end (`force`: ends it outright); nothing happens
// when the id now belongs to another process. True when the request was
// delivered. On Windows both are an outright end: a process of another
// program has no termination request to ask with.
bool stopProcess(const ProcessIdentity &process, bool force);

} // namespace orvane
