#include "agent/engine_lifetime.h"

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace orvane {

#if defined(Q_OS_WIN)

namespace {

// One job for the whole program. Its handle is never closed here: the system
// closes it when the program ends, and kill-on-close then ends every process
// in the job, the engines and what they started.
HANDLE programJob()
{
    static const HANDLE job = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (!handle) {
            return HANDLE(nullptr);
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
            CloseHandle(handle);
            return HANDLE(nullptr);
        }
        return handle;
    }();
    return job;
}

} // namespace

#endif

void tieToProgramLifetime(QProcess &process)
{
#if defined(Q_OS_LINUX)
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    // The parent-death signal comes when the thread that forked ends, not the
    // process; engines are started from the main thread, which lives as long
    // as the program, so it comes when the program ends.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The program may have died between the fork and the prctl: then
        // no signal will come, and the engine must not start at all.
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
#else
    // Windows joins the job once the process exists; elsewhere nothing ties
    // it, and the next start stops it from the run journal.
    Q_UNUSED(process)
#endif
}

void adoptStartedEngine(QProcess &process)
{
#if defined(Q_OS_WIN)
    HANDLE job = programJob();
    if (!job) {
        return;
    }
    // What the engine starts after this joins the job with it; only a child
    // started in the moment before is outside it.
    HANDLE handle = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    if (handle) {
        AssignProcessToJobObject(job, handle);
        CloseHandle(handle);
    }
#else
    Q_UNUSED(process)
#endif
}

} // namespace orvane
