#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <sys/types.h>

namespace orvane::engine {

struct ShellResult {
    QString output; // what the model and the user see
    int exitCode = 0;
    bool refused = false;
};

// Process group of the command being run, so a termination signal to the
// engine can take the whole command tree down with it (0 when none).
extern std::atomic<pid_t> g_commandGroup;

// True when the word list may run in a read-only sandbox: a short allow-list
// of programs that only read, without their writing options.
[[nodiscard]] bool isReadOnlyCommand(const QStringList &command);

// Runs the command directly (no shell) in workdir. The output of both streams
// is merged and cut to a sane size; a command that runs longer than
// timeoutMs is killed.
[[nodiscard]] ShellResult runShellCommand(const QStringList &command, const QString &workdir, bool readOnly,
                                          int timeoutMs);

} // namespace orvane::engine
