#include "core/process_identity.h"

#include <QCoreApplication>
#include <QFile>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace orvane {

std::optional<ProcStat> parseProcStat(const QByteArray &text)
{
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || text.indexOf('(') < 0 || text.indexOf('(') > close) {
        return std::nullopt;
    }
    // Fields 3 onwards follow the command name, one blank apart.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // Field 3 is fields[0]; field 22 is fields[19].
    if (fields.size() < 20 || fields[0].size() != 1) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 startTime = fields[19].toLongLong(&ok);
    if (!ok || startTime < 0) {
        return std::nullopt;
    }
    return ProcStat{fields[0].at(0), startTime};
}

#if defined(Q_OS_LINUX)

namespace {

std::optional<ProcStat> readProcStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return parseProcStat(file.readAll());
}

} // namespace

std::optional<qint64> processStartTime(qint64 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::optional<ProcStat> stat = readProcStat(pid);
    // Z: a zombie; X: being torn down. Neither runs any more.
    if (!stat || stat->state == 'Z' || stat->state == 'X') {
        return std::nullopt;
    }
    return stat->startTime;
}

bool stopProcess(const ProcessIdentity &process, bool force)
{
    if (process.pid <= 0) {
        return false;
    }
    const int signal = force ? SIGKILL : SIGTERM;
    // A pidfd holds on to the process it was opened for: once the start time
    // read after it matches, the signal cannot reach a newcomer under the same id.
    const long pidfd = ::syscall(SYS_pidfd_open, pid_t(process.pid), 0);
    if (pidfd < 0 && errno != ENOSYS) {
        return false;
    }
    bool delivered = false;
    if (processStartTime(process.pid) == process.startTime) {
        if (pidfd >= 0) {
            delivered = ::syscall(SYS_pidfd_send_signal, int(pidfd), signal, nullptr, 0) == 0;
        } else {
            // Kernels before 5.3: the check and the signal are a moment apart.
            delivered = ::kill(pid_t(process.pid), signal) == 0;
        }
    }
    if (pidfd >= 0) {
        ::close(int(pidfd));
    }
    return delivered;
}

#elif defined(Q_OS_WIN)

namespace {

std::optional<qint64> creationTime(HANDLE handle)
{
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(handle, &creation, &exit, &kernel, &user)) {
        return std::nullopt;
    }
    return qint64((quint64(creation.dwHighDateTime) << 32) | quint64(creation.dwLowDateTime));
}

bool stillActive(HANDLE handle)
{
    // A process that has ended keeps its object while handles to it are open.
    return WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
}

} // namespace

std::optional<qint64> processStartTime(qint64 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!handle) {
        return std::nullopt;
    }
    std::optional<qint64> started;
    if (stillActive(handle)) {
        started = creationTime(handle);
    }
    CloseHandle(handle);
    return started;
}

bool stopProcess(const ProcessIdentity &process, bool force)
{
    Q_UNUSED(force)
    if (process.pid <= 0) {
        return false;
    }
    // The handle holds the process: the check and the end concern the same one.
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(process.pid));
    if (!handle) {
        return false;
    }
    bool delivered = false;
    if (stillActive(handle) && creationTime(handle) == process.startTime) {
        delivered = TerminateProcess(handle, 1) != 0;
    }
    CloseHandle(handle);
    return delivered;
}

#else

std::optional<qint64> processStartTime(qint64 pid)
{
    Q_UNUSED(pid)
    // No portable way to tell: nothing counts as alive, so nothing is stopped.
    return std::nullopt;
}

bool stopProcess(const ProcessIdentity &process, bool force)
{
    Q_UNUSED(process)
    Q_UNUSED(force)
    return false;
}

#endif

ProcessIdentity currentProcessIdentity()
{
    static const ProcessIdentity self = [] {
        ProcessIdentity identity;
        identity.pid = QCoreApplication::applicationPid();
        identity.startTime = processStartTime(identity.pid).value_or(0);
        return identity;
    }();
    return self;
}

bool isProcessAlive(const ProcessIdentity &process)
{
    return process.pid > 0 && processStartTime(process.pid) == process.startTime;
}

} // namespace orvane
