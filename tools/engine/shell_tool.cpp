/*
 * Runs one external command to its end and returns its output and exit code. In read-only mode the
 * command must first pass a check against a fixed list of program names. The child gets its own
 * process group, whose id is published in a global while it runs, so that the whole tree can be
 * killed on a timeout or from elsewhere. Output is capped twice, in bytes while it arrives and in
 * characters once decoded.
 */
#include "shell_tool.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <unistd.h>

namespace orvane::engine {

// Zero means that no command is running. There is one slot only, so two commands at the same time
// would overwrite each other's entry.
std::atomic<pid_t> g_commandGroup{0};

namespace {

constexpr qsizetype kMaxCapturedBytes = 1024 * 1024;
constexpr qsizetype kMaxOutputChars = 16000;

} // namespace

bool isReadOnlyCommand(const QStringList &command)
{
    if (command.isEmpty()) {
        return false;
    }
    static const QSet<QString> readers = {
        QStringLiteral("ls"),       QStringLiteral("cat"),     QStringLiteral("head"),     QStringLiteral("tail"),
        QStringLiteral("grep"),     QStringLiteral("find"),    QStringLiteral("pwd"),      QStringLiteral("wc"),
        QStringLiteral("stat"),     QStringLiteral("du"),      QStringLiteral("echo"),     QStringLiteral("diff"),
        QStringLiteral("basename"), QStringLiteral("dirname"), QStringLiteral("realpath"),
    };
    // Only the file name counts, so `/usr/bin/ls` is treated as `ls`.
    const QString program = QFileInfo(command.first()).fileName();
    if (!readers.contains(program)) {
        return false;
    }
    if (program == QLatin1String("find")) {
        // find can delete, run programs and write listings.
        static const QSet<QString> writingActions = {
            QStringLiteral("-delete"),  QStringLiteral("-exec"),    QStringLiteral("-execdir"),
            QStringLiteral("-ok"),      QStringLiteral("-okdir"),   QStringLiteral("-fprint"),
            QStringLiteral("-fprint0"), QStringLiteral("-fprintf"), QStringLiteral("-fls"),
        };
        // Arguments are compared whole, which fits find, where an action and its operand are
        // separate arguments.
        for (const QString &arg : command) {
            if (writingActions.contains(arg)) {
                return false;
            }
        }
    }
    return true;
}

ShellResult runShellCommand(const QStringList &command, const QString &workdir, bool readOnly, int timeoutMs)
{
    ShellResult result;
    if (command.isEmpty() || command.first().trimmed().isEmpty()) {
        result.output = QStringLiteral("error: empty command");
        result.exitCode = 2;
        result.refused = true;
        return result;
    }
    if (readOnly && !isReadOnlyCommand(command)) {
        result.output = QStringLiteral("refused: the sandbox is read-only and `%1` may change files; "
                                       "only reading commands are allowed in this run")
                            .arg(command.first());
        result.exitCode = 1;
        result.refused = true;
        return result;
    }
    // Not marked as refused, unlike the two cases above.
    if (!QFileInfo(workdir).isDir()) {
        result.output = QStringLiteral("error: working directory does not exist: %1").arg(workdir);
        result.exitCode = 2;
        return result;
    }

    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setWorkingDirectory(workdir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own group, so the whole tree can be stopped at once.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QByteArray captured;
    bool truncated = false;
    QObject::connect(&process, &QProcess::readyRead, [&] {
        const QByteArray chunk = process.readAll();
        // With 1048000 bytes captured, 576 of the 1048576 are left: a chunk of 1000 adds 576 and
        // sets the flag. Reading goes on past the limit and drops the data, so the child does not
        // block on a full pipe.
        const qsizetype room = kMaxCapturedBytes - captured.size();
        if (room > 0) {
            captured.append(chunk.left(room));
        }
        if (chunk.size() > room) {
            truncated = true;
        }
    });

    process.start();
    if (!process.waitForStarted(30000)) {
        result.output = QStringLiteral("error: cannot start `%1`: %2").arg(command.first(), process.errorString());
        // The same code a shell gives for a command it cannot find.
        result.exitCode = 127;
        return result;
    }
    // The child called setpgid(0, 0), so its pid is also its group id.
    g_commandGroup.store(pid_t(process.processId()));
    bool timedOut = false;
    if (!process.waitForFinished(timeoutMs)) {
        timedOut = true;
        ::kill(-pid_t(process.processId()), SIGKILL);
        // Reaches the direct child through QProcess as well; the wait after it lets QProcess
        // collect the exit.
        process.kill();
        process.waitForFinished(5000);
    }
    g_commandGroup.store(0);
    // Picks up output that is still buffered after the exit, within the same byte limit.
    const QByteArray rest = process.readAll();
    captured.append(rest.left(qMax<qsizetype>(0, kMaxCapturedBytes - captured.size())));

    QString text = QString::fromUtf8(captured);
    // Applied after decoding, so output well under the byte limit can still be cut: 20000 ASCII
    // characters become 16000 and the note.
    if (text.size() > kMaxOutputChars) {
        text = text.left(kMaxOutputChars);
        truncated = true;
    }
    if (truncated) {
        text += QStringLiteral("\n[output truncated]");
    }
    if (timedOut) {
        text += QStringLiteral("\n[command timed out after %1 ms and was killed]").arg(timeoutMs);
        result.exitCode = 124;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.exitCode = 128 + SIGKILL;
    } else {
        result.exitCode = process.exitCode();
    }
    result.output = text;
    return result;
}

} // namespace orvane::engine
