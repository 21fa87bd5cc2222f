/*
 * Runs one git command as a child process inside a coroutine and reports how far it got. runGit
 * resolves the program, puts fixed settings ahead of the caller's arguments, feeds the input, then
 * waits within the limit. Output goes either to the chunk callback or into the result, not both.
 * The started flag, the finished flag and the exit code are filled in that order, and errorLine
 * reads them in the same order to pick its sentence.
 */
#include "runs/git_process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

namespace orvane {

QString GitResult::errorLine() const
{
    if (!started) {
        return QStringLiteral("git не запустился");
    }
    if (!finished) {
        return QStringLiteral("git не ответил вовремя");
    }
    const QString text = QString::fromUtf8(err).trimmed().section(u'\n', 0, 0);
    return text.isEmpty() ? QStringLiteral("git завершился с кодом %1").arg(exitCode) : text;
}

QString gitExecutable(const QString &program)
{
    // A missing program is found out here: QProcess would only say so after the start limit.
    const QFileInfo info(program);
    if (info.isAbsolute()) {
        return info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables would override the repository, the index or the pathspec rules that the
    // arguments and the working directory choose.
    for (const char *name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
          "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_PREFIX", "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS",
          "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"}) {
        env.remove(QString::fromLatin1(name));
    }
    // Read-only commands must not refresh the user's index behind their back.
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // With prompts off, a command that needs credentials fails instead of waiting at a terminal;
    // the C locale keeps git's messages untranslated.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

namespace {

QStringList baseArguments()
{
    // Names beyond ASCII come out unquoted, no file watcher is consulted, and no command starts
    // automatic packing.
    return {QStringLiteral("-c"), QStringLiteral("core.quotepath=off"),
            QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
            QStringLiteral("-c"), QStringLiteral("gc.auto=0")};
}

} // namespace

QCoro::Task<GitResult> runGit(QString program, QString folder, QStringList arguments, std::chrono::milliseconds limit,
                              QProcessEnvironment env, QByteArray input,
                              std::function<bool(const QByteArray &)> onChunk)
{
    GitResult result;
    const QString executable = gitExecutable(program);
    if (executable.isEmpty()) {
        co_return result;
    }
    QProcess process;
    process.setProgram(executable);
    process.setArguments(baseArguments() + arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    bool stopped = false;
    if (onChunk) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            const QByteArray chunk = process.readAllStandardOutput();
            if (!stopped && !chunk.isEmpty() && !onChunk(chunk)) {
                stopped = true;
                process.kill();
            }
        });
    }
    // Starting is the system's part, whatever the command: a busy machine may take a while.
    result.started = co_await qCoro(process).start(QIODevice::ReadWrite, std::chrono::seconds(30));
    if (!result.started) {
        co_return result;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Without an end of input, a command that reads its paths from standard input would wait until
    // the limit.
    process.closeWriteChannel();
    result.finished = co_await qCoro(process).waitForFinished(limit);
    if (!result.finished) {
        process.kill();
        // Gives the killed child up to two seconds to end; the QProcess destructor would otherwise
        // block the thread waiting for it.
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        co_return result;
    }
    if (onChunk && !stopped) {
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty()) {
            onChunk(rest);
        }
    }
    // A stop asked for by the callback kills git, which would read as a crash, so it is reported
    // as exit code 0 and ok() holds. A real crash gives -1.
    result.exitCode = stopped ? 0 : (process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    if (!onChunk) {
        result.out = process.readAllStandardOutput();
    }
    result.err = process.readAllStandardError();
    co_return result;
}

} // namespace orvane
