#include "runs/git_review.h"

#include "agent/engine_contract.h"
#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroProcess>

#include <algorithm>

namespace orvane {

namespace {

const QString kNotRepository =
    QStringLiteral("Обзор изменений доступен, только когда папка проекта — git-репозиторий.");
const QString kGitMissing = QStringLiteral("Для обзора изменений нужен git, а он не найден на этом компьютере.");
const QString kGitFailed = QStringLiteral("Не удалось снять состояние папки через git: ");
const QString kFolderMissing = QStringLiteral("Папка проекта не найдена.");

struct GitResult {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    [[nodiscard]] bool ok() const { return started && finished && exitCode == 0; }
    [[nodiscard]] QString errorLine() const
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
};

// The user's environment without what would point git elsewhere.
QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                             "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_PREFIX"}) {
        env.remove(QString::fromLatin1(name));
    }
    // Read-only commands must not refresh the user's index behind their back.
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

QStringList baseArguments()
{
    return {QStringLiteral("-c"), QStringLiteral("core.quotepath=off"),
            QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
            QStringLiteral("-c"), QStringLiteral("gc.auto=0")};
}

QCoro::Task<GitResult> runGit(QString folder, QStringList arguments, GitOptions options, QProcessEnvironment env,
                              std::function<bool(const QByteArray &)> onChunk = {})
{
    GitResult result;
    // A missing program is found out here: QProcess would only say so after the start limit.
    const QString program = QFileInfo(options.program).isAbsolute()
        ? (QFileInfo(options.program).isExecutable() ? options.program : QString())
        : QStandardPaths::findExecutable(options.program);
    if (program.isEmpty()) {
        co_return result;
    }
    QProcess process;
    process.setProgram(program);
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
    result.started = co_await qCoro(process).start(QIODevice::ReadOnly, options.limit);
    if (!result.started) {
        co_return result;
    }
    result.finished = co_await qCoro(process).waitForFinished(options.limit);
    if (!result.finished) {
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        co_return result;
    }
    if (onChunk && !stopped) {
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty()) {
            onChunk(rest);
        }
    }
    result.exitCode = stopped ? 0 : (process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    if (!onChunk) {
        result.out = process.readAllStandardOutput();
    }
    result.err = process.readAllStandardError();
    co_return result;
}

// The argument lists are built outside the coroutines: GCC 12 miscompiles
// braced lists inside a coroutine body ("array used as initializer").
QStringList insideWorkTreeArguments()
{
    return {QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")};
}

QStringList indexPathArguments()
{
    return {QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("index")};
}

// The engine's own files in the folder are not the run's work.
QStringList snapshotAddArguments()
{
    return {QStringLiteral("add"),
            QStringLiteral("-A"),
            QStringLiteral("--"),
            QStringLiteral("."),
            QStringLiteral(":(exclude)") + engine::kHomeDirName.toString(),
            QStringLiteral(":(exclude)") + engine::kLegacyHomeDirName.toString(),
            QStringLiteral(":(exclude)") + engine::kRuntimeDirName.toString()};
}

QStringList writeTreeArguments()
{
    return {QStringLiteral("write-tree")};
}

QStringList changeListArguments(const QString &before, const QString &after, const QString &format)
{
    return {QStringLiteral("diff"),
            QStringLiteral("--no-color"),
            QStringLiteral("--no-ext-diff"),
            QStringLiteral("--no-textconv"),
            QStringLiteral("-z"),
            QStringLiteral("-M"),
            QStringLiteral("--relative"),
            format,
            before,
            after,
            QStringLiteral("--")};
}

QStringList indexListArguments()
{
    return {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--cached")};
}

// File names go after "--" as literal pathspecs: a name is never an option or a pattern.
QStringList fileDiffArguments(const RunChanges &changes, const FileChange &file)
{
    QStringList arguments = {QStringLiteral("--literal-pathspecs"),
                             QStringLiteral("diff"),
                             QStringLiteral("--no-color"),
                             QStringLiteral("--no-ext-diff"),
                             QStringLiteral("--no-textconv"),
                             QStringLiteral("-M"),
                             QStringLiteral("--relative"),
                             changes.treeBefore,
                             changes.treeAfter,
                             QStringLiteral("--")};
    if (!file.oldPath.isEmpty()) {
        arguments.append(file.oldPath);
    }
    arguments.append(file.path);
    return arguments;
}

bool isNewName(const FileChange &file)
{
    return file.kind == FileChange::Kind::Added || file.kind == FileChange::Kind::Renamed;
}

} // namespace

QCoro::Task<GitSnapshot> takeGitSnapshot(QString folder, GitOptions options)
{
    GitSnapshot snapshot;
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        snapshot.state = RunChanges::State::Failed;
        snapshot.message = kFolderMissing;
        co_return snapshot;
    }
    const QProcessEnvironment env = gitEnvironment();
    const GitResult inside = co_await runGit(folder, insideWorkTreeArguments(), options, env);
    if (!inside.started) {
        snapshot.state = RunChanges::State::GitMissing;
        snapshot.message = kGitMissing;
        co_return snapshot;
    }
    if (!inside.ok() || inside.out.trimmed() != "true") {
        snapshot.state = RunChanges::State::NotRepository;
        snapshot.message = kNotRepository;
        if (inside.err.contains("dubious ownership")) {
            snapshot.state = RunChanges::State::Failed;
            snapshot.message = kGitFailed + inside.errorLine();
        }
        co_return snapshot;
    }

    QString userIndex;
    const GitResult indexPath = co_await runGit(folder, indexPathArguments(), options, env);
    if (indexPath.ok()) {
        userIndex = QDir(folder).absoluteFilePath(QString::fromUtf8(indexPath.out.trimmed()));
    }

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        snapshot.state = RunChanges::State::Failed;
        snapshot.message = kGitFailed + QStringLiteral("нет временной папки");
        co_return snapshot;
    }
    // A copy of the user's index keeps git from hashing unchanged files again;
    // an index git cannot use as a copy (split, missing) gives way to an empty one.
    QString lastError;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fromCopy = attempt == 0;
        const QString indexFile = scratch.filePath(fromCopy ? QStringLiteral("index") : QStringLiteral("empty-index"));
        if (fromCopy && (userIndex.isEmpty() || !QFile::exists(userIndex) || !QFile::copy(userIndex, indexFile))) {
            continue;
        }
        QProcessEnvironment indexEnv = env;
        indexEnv.insert(QStringLiteral("GIT_INDEX_FILE"), indexFile);
        const GitResult added = co_await runGit(folder, snapshotAddArguments(), options, indexEnv);
        if (!added.ok()) {
            lastError = added.errorLine();
            continue;
        }
        const GitResult tree = co_await runGit(folder, writeTreeArguments(), options, indexEnv);
        if (!tree.ok()) {
            lastError = tree.errorLine();
            continue;
        }
        snapshot.state = RunChanges::State::Ready;
        snapshot.tree = QString::fromLatin1(tree.out.trimmed());
        co_return snapshot;
    }
    Logger::warn(QStringLiteral("git snapshot of %1 failed: %2").arg(folder, lastError));
    snapshot.state = RunChanges::State::Failed;
    snapshot.message = kGitFailed + lastError;
    co_return snapshot;
}

QCoro::Task<RunChanges> compareWithSnapshot(QString folder, GitSnapshot before, GitOptions options)
{
    RunChanges changes;
    changes.folder = folder;
    if (!before.isReady()) {
        changes.state = before.state;
        changes.message = before.message;
        co_return changes;
    }
    const GitSnapshot after = co_await takeGitSnapshot(folder, options);
    if (!after.isReady()) {
        changes.state = after.state;
        changes.message = after.message;
        co_return changes;
    }
    changes.treeBefore = before.tree;
    changes.treeAfter = after.tree;

    const QProcessEnvironment env = gitEnvironment();
    const GitResult numstat = co_await runGit(
        folder, changeListArguments(before.tree, after.tree, QStringLiteral("--numstat")), options, env);
    const GitResult nameStatus = co_await runGit(
        folder, changeListArguments(before.tree, after.tree, QStringLiteral("--name-status")), options, env);
    if (!numstat.ok() || !nameStatus.ok()) {
        changes.state = RunChanges::State::Failed;
        changes.message = kGitFailed + (numstat.ok() ? nameStatus : numstat).errorLine();
        co_return changes;
    }
    changes.files = parseGitChanges(numstat.out, nameStatus.out);

    if (std::any_of(changes.files.cbegin(), changes.files.cend(), isNewName)) {
        // New names the user's own index does not hold are untracked files.
        const GitResult listed = co_await runGit(folder, indexListArguments(), options, env);
        if (listed.ok()) {
            QSet<QString> known;
            for (const QByteArray &name : listed.out.split('\0')) {
                if (!name.isEmpty()) {
                    known.insert(QString::fromUtf8(name));
                }
            }
            for (FileChange &file : changes.files) {
                if (isNewName(file)) {
                    file.untracked = !known.contains(file.path);
                }
            }
        }
    }
    changes.state = RunChanges::State::Ready;
    co_return changes;
}

QCoro::Task<QString> streamFileDiff(RunChanges changes, FileChange file,
                                    std::function<bool(const QByteArray &)> onChunk, GitOptions options)
{
    if (!changes.isReady()) {
        co_return changes.message;
    }
    const GitResult result = co_await runGit(changes.folder, fileDiffArguments(changes, file), options,
                                             gitEnvironment(), std::move(onChunk));
    if (!result.started) {
        co_return kGitMissing;
    }
    if (!result.ok()) {
        co_return QStringLiteral("Не удалось получить изменения файла: ") + result.errorLine();
    }
    co_return QString();
}

} // namespace orvane
