/*
 * Records a project folder as git tree objects in a separate store and reports what changed
 * between two of them. takeGitSnapshot starts a run and writes its before tree;
 * compareWithSnapshot writes the after tree under the same key, ends the run, has git list the
 * differences and marks new names that the user's own index lacks. streamFileDiff later reads one
 * file's diff from the trees named in that result. Both snapshots go through snapshotInto, where a
 * process-wide set of store paths keeps two of them from writing one store's index and exclude
 * file at once.
 */
#include "runs/git_review.h"

#include "core/logger.h"
#include "runs/snapshot_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace orvane {

namespace {

const QString kGitMissing = QStringLiteral("Для обзора изменений нужен git, а он не найден на этом компьютере.");
const QString kGitFailed = QStringLiteral("Не удалось снять состояние папки через git: ");
const QString kFolderMissing = QStringLiteral("Папка проекта не найдена.");

// One snapshot at a time sets up a store and writes its index; the others wait their turn.
QSet<QString> &storesBeingWritten()
{
    // Shared by all snapshot coroutines without a lock, so they have to run on one thread.
    static QSet<QString> stores;
    return stores;
}

// Marks a store as being written for as long as the object lives. It sits in the coroutine's
// frame, so a co_return, an exception or the destruction of the coroutine frees the store. Copying
// is off because the copy's destructor would free it early.
class StoreWriter
{
public:
    explicit StoreWriter(QString gitDir)
        : m_gitDir(std::move(gitDir))
    {
        storesBeingWritten().insert(m_gitDir);
    }
    ~StoreWriter() { storesBeingWritten().remove(m_gitDir); }
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

private:
    QString m_gitDir;
};

// The argument lists are built outside the coroutines: GCC 12 miscompiles
// braced lists inside a coroutine body ("array used as initializer").
QStringList scopePathspec(const SnapshotStore &store)
{
    if (store.scope.isEmpty()) {
        return {};
    }
    // The scope ends in a slash, which is cut: app/ becomes :(literal)app, and wildcard characters
    // in a folder name stay plain text.
    return {QStringLiteral("--"), QStringLiteral(":(literal)") + store.scope.chopped(1)};
}

// Untracked files and changed tracked ones, tagged ("?" and "C"), for the size cap.
QStringList candidateArguments(const SnapshotStore &store)
{
    return store.arguments()
        + QStringList{QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("-t"),
                      QStringLiteral("-o"),       QStringLiteral("-m"), QStringLiteral("--exclude-standard")}
    + scopePathspec(store);
}

QStringList untrackArguments(const SnapshotStore &store)
{
    // The paths come NUL-separated on standard input, so a long list cannot exceed the command
    // line limit. --cached leaves the files on disk alone, -f skips git's check against staged
    // content, and --ignore-unmatch keeps a path absent from the index from failing the command.
    return store.arguments()
        + QStringList{QStringLiteral("--literal-pathspecs"),
                      QStringLiteral("rm"),
                      QStringLiteral("--cached"),
                      QStringLiteral("-f"),
                      QStringLiteral("-q"),
                      QStringLiteral("-r"),
                      QStringLiteral("--ignore-unmatch"),
                      QStringLiteral("--pathspec-from-file=-"),
                      QStringLiteral("--pathspec-file-nul")};
}

QStringList addArguments(const SnapshotStore &store)
{
    return store.arguments() + QStringList{QStringLiteral("add"), QStringLiteral("-A")} + scopePathspec(store);
}

QStringList writeTreeArguments(const SnapshotStore &store)
{
    QStringList arguments = store.arguments() + QStringList{QStringLiteral("write-tree")};
    // The index holds paths from the work tree's top. With a scope of app/ only that subtree is
    // written, so app/main.cpp is stored as main.cpp and paths come out relative to the folder.
    if (!store.scope.isEmpty()) {
        arguments << QStringLiteral("--prefix=") + store.scope;
    }
    return arguments;
}

QStringList updateRefArguments(const SnapshotStore &store, const QString &ref, const QString &tree)
{
    // The ref points straight at a tree, with no commit; it makes the tree reachable, so pruning
    // keeps it.
    return {QStringLiteral("--git-dir=") + store.gitDir, QStringLiteral("update-ref"), ref, tree};
}

QStringList changeListArguments(const QString &gitDir, const QString &before, const QString &after,
                                const QString &format, const QStringList &leftOut)
{
    QStringList arguments = {QStringLiteral("--git-dir=") + gitDir,
                             QStringLiteral("diff"),
                             QStringLiteral("--no-color"),
                             QStringLiteral("--no-ext-diff"),
                             QStringLiteral("--no-textconv"),
                             QStringLiteral("-z"),
                             QStringLiteral("-M"),
                             format,
                             before,
                             after,
                             QStringLiteral("--")};
    for (const QString &path : leftOut) {
        arguments << QStringLiteral(":(exclude,literal)") + path;
    }
    return arguments;
}

QStringList indexListArguments()
{
    // No --git-dir here: git finds the user's repository from the folder it runs in and prints
    // names relative to that folder.
    return {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--cached")};
}

// File names go after "--" as literal pathspecs: a name is never an option or a pattern.
QStringList fileDiffArguments(const RunChanges &changes, const FileChange &file)
{
    QStringList arguments;
    if (!changes.store.isEmpty()) {
        arguments << QStringLiteral("--git-dir=") + changes.store;
    }
    arguments << QStringLiteral("--literal-pathspecs") << QStringLiteral("diff") << QStringLiteral("--no-color")
              << QStringLiteral("--no-ext-diff") << QStringLiteral("--no-textconv") << QStringLiteral("-M");
    // Without a store the diff runs in the project folder, and the repository's top may lie
    // higher; --relative makes paths start at the folder.
    if (changes.store.isEmpty()) {
        arguments << QStringLiteral("--relative");
    }
    arguments << changes.treeBefore << changes.treeAfter << QStringLiteral("--");
    // Git pairs a rename only among the paths it is given, so both names are passed; with the new
    // one alone the file would show as wholly added.
    if (!file.oldPath.isEmpty()) {
        arguments.append(file.oldPath);
    }
    arguments.append(file.path);
    return arguments;
}

QByteArray nulJoined(const QStringList &paths)
{
    QByteArray out;
    for (const QString &path : paths) {
        out += path.toUtf8() + '\0';
    }
    return out;
}

// An exclude line that matches exactly this path from the work tree's top.
QByteArray excludeLine(const QString &path)
{
    QByteArray line = "/";
    for (const QChar c : path) {
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[') {
            line += '\\';
        }
        line += QString(c).toUtf8();
    }
    // Git drops unescaped trailing spaces from a pattern, so each one is escaped: a name ending in
    // two spaces gets two backslash-space pairs. The line starts with a slash, so end stays above
    // 0.
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1) == ' ') {
        --end;
    }
    QByteArray escaped = line.left(end);
    for (qsizetype i = end; i < line.size(); ++i) {
        escaped += "\\ ";
    }
    return escaped + '\n';
}

// Kept apart because an exclude line is enough for an untracked file, while a tracked one must
// also leave the index.
struct Oversized {
    QStringList untracked;
    QStringList tracked;
};

// Files from git's tagged listing that are above the cap.
Oversized oversizedFiles(const SnapshotStore &store, const QByteArray &listing, qint64 cap)
{
    Oversized big;
    QSet<QString> seen;
    const QDir top(store.workTree);
    for (const QByteArray &entry : listing.split('\0')) {
        // An entry is a tag, a space and the path, as in "? a.bin", so anything shorter than 3
        // bytes holds no path; a trailing slash marks a directory.
        if (entry.size() < 3 || entry.endsWith('/')) {
            continue;
        }
        const QString path = QString::fromUtf8(entry.mid(2));
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        const QFileInfo info(top.filePath(path));
        // QFileInfo follows links, so a link to a huge file would report the target's size, though
        // git stores only the link's text. A file gone since the listing fails isFile and is
        // passed over. A size equal to the cap is still accepted.
        if (info.isSymLink() || !info.isFile() || info.size() <= cap) {
            continue;
        }
        (entry.at(0) == '?' ? big.untracked : big.tracked).append(path);
    }
    return big;
}

QString storeOf(const QString &folder, const GitOptions &options)
{
    // The canonical path makes a folder reached through different links lead to one store. It is
    // empty for a missing folder, hence the absolute path as fallback.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return snapshotStorePath(snapshotStoreRoot(options), canonical.isEmpty() ? QDir(folder).absolutePath() : canonical);
}

// The store travels with the snapshot because compareWithSnapshot needs its userGitDir.
struct Taken {
    GitSnapshot snapshot;
    SnapshotStore store;
};

// Writes the folder's files into the store's index and keeps the tree as
// the run's `side`.
QCoro::Task<Taken> snapshotInto(QString folder, GitOptions options, QString key, QString side)
{
    // Lists the candidates, excludes files above the cap, stages the rest with add -A, writes the
    // tree and pins it with a ref. Failures come back as a state and a sentence in the snapshot;
    // the state becomes Ready only after the ref is written.
    Taken taken;
    GitSnapshot &snapshot = taken.snapshot;
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        snapshot.state = RunChanges::State::Failed;
        snapshot.message = kFolderMissing;
        co_return taken;
    }
    // Creating the store, its settings and its index: one snapshot at a time.
    const QString gitDir = storeOf(folder, options);
    while (storesBeingWritten().contains(gitDir)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    // No co_await lies between the last check and this insert, so another snapshot on the same
    // thread cannot slip in.
    const StoreWriter writer(gitDir);
    const StoreOpening opening = co_await openSnapshotStore(folder, options);
    if (opening.state == StoreOpening::State::GitMissing) {
        snapshot.state = RunChanges::State::GitMissing;
        snapshot.message = kGitMissing;
        co_return taken;
    }
    if (opening.state != StoreOpening::State::Ready) {
        Logger::warn(QStringLiteral("snapshot store for %1: %2").arg(folder, opening.error));
        snapshot.state = RunChanges::State::Failed;
        snapshot.message = kGitFailed + opening.error;
        co_return taken;
    }
    const SnapshotStore store = opening.store;
    taken.store = store;
    const QProcessEnvironment env = gitEnvironment();
    const QString indexFile = store.gitDir + QStringLiteral("/index");
    const QString excludeFile = store.gitDir + QStringLiteral("/info/exclude");
    QByteArray baseExclude;
    {
        QFile file(excludeFile);
        if (file.open(QIODevice::ReadOnly)) {
            baseExclude = file.readAll();
        }
    }

    QString lastError;
    // A kept index saves hashing unchanged files again; one git cannot use
    // (its objects gone) gives way to a new one. The user's index is no
    // start: its ids are of contents after their filters and line-end rules,
    // not of the bytes on disk.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failed listing, untracking, add or write-tree gets one more try with a fresh index. A
        // failed write of the exclude file breaks out instead, since a new index would not help.
        if (attempt > 0) {
            QFile::remove(indexFile);
        }
        {
            // Without the last attempt's files above the cap: git would not list them again.
            QFile file(excludeFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(baseExclude) != baseExclude.size()) {
                lastError = QStringLiteral("не удалось записать настройки хранилища снимков");
                break;
            }
        }
        const GitResult listed =
            co_await runGit(options.program, store.workTree, candidateArguments(store), options.limits.snapshot, env);
        if (!listed.ok()) {
            lastError = listed.errorLine();
            continue;
        }
        const Oversized big = oversizedFiles(store, listed.out, options.fileSizeCap);
        QByteArray exclude = baseExclude;
        for (const QString &path : big.untracked + big.tracked) {
            exclude += excludeLine(path);
        }
        {
            QFile file(excludeFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(exclude) != exclude.size()) {
                lastError = QStringLiteral("не удалось записать настройки хранилища снимков");
                break;
            }
        }
        // Exclude rules act on untracked files only, so add -A would still stage a tracked file
        // above the cap. It is taken out of the index first, after which its exclude line applies.
        if (!big.tracked.isEmpty()) {
            const GitResult untracked = co_await runGit(options.program, store.workTree, untrackArguments(store),
                                                        options.limits.snapshot, env, nulJoined(big.tracked));
            if (!untracked.ok()) {
                lastError = untracked.errorLine();
                continue;
            }
        }
        const GitResult added =
            co_await runGit(options.program, store.workTree, addArguments(store), options.limits.snapshot, env);
        if (!added.ok()) {
            lastError = added.errorLine();
            continue;
        }
        const GitResult tree =
            co_await runGit(options.program, store.workTree, writeTreeArguments(store), options.limits.snapshot, env);
        if (!tree.ok()) {
            lastError = tree.errorLine();
            continue;
        }
        const QString treeId = QString::fromLatin1(tree.out.trimmed());
        const GitResult kept =
            co_await runGit(options.program, store.gitDir, updateRefArguments(store, snapshotRef(key, side), treeId),
                            options.limits.query, env);
        if (!kept.ok()) {
            lastError = kept.errorLine();
            break;
        }
        snapshot.state = RunChanges::State::Ready;
        snapshot.tree = treeId;
        for (const QString &path : big.untracked + big.tracked) {
            // The listing is limited to the scope, so each path starts with it: with scope app/,
            // app/data/big.bin becomes data/big.bin, which matches the paths inside the tree.
            snapshot.oversized.append(path.mid(store.scope.size()));
        }
        snapshot.store = store.gitDir;
        snapshot.key = key;
        co_return taken;
    }
    Logger::warn(QStringLiteral("git snapshot of %1 failed: %2").arg(folder, lastError));
    snapshot.state = RunChanges::State::Failed;
    snapshot.message = kGitFailed + lastError;
    co_return taken;
}

bool isNewName(const FileChange &file)
{
    return file.kind == FileChange::Kind::Added || file.kind == FileChange::Kind::Renamed;
}

} // namespace

QCoro::Task<GitSnapshot> takeGitSnapshot(QString folder, GitOptions options)
{
    const QString gitDir = storeOf(folder, options);
    const QString key = beginSnapshotRun(gitDir);
    Taken taken = co_await snapshotInto(folder, options, key, QStringLiteral("before"));
    if (!taken.snapshot.isReady()) {
        // No run to compare later: the store is free again.
        endSnapshotRun(gitDir, key);
    }
    co_return taken.snapshot;
}

QCoro::Task<RunChanges> compareWithSnapshot(QString folder, GitSnapshot before, GitOptions options)
{
    RunChanges changes;
    changes.folder = folder;
    // When takeGitSnapshot fails it has already ended its run, so nothing is left to end here; the
    // state and sentence are passed on.
    if (!before.isReady()) {
        changes.state = before.state;
        changes.message = before.message;
        co_return changes;
    }
    const Taken after = co_await snapshotInto(folder, options, before.key, QStringLiteral("after"));
    // Ends the run whether or not the second snapshot worked: before the early return, and before
    // the cleaning below, which leaves a store alone while a run is under way in it.
    endSnapshotRun(before.store, before.key);
    if (!after.snapshot.isReady()) {
        changes.state = after.snapshot.state;
        changes.message = after.snapshot.message;
        co_return changes;
    }
    changes.store = before.store;
    changes.snapshotKey = before.key;
    changes.treeBefore = before.tree;
    changes.treeAfter = after.snapshot.tree;

    // A file that grew past the cap would look deleted, one that shrank below
    // it new: neither is known on both sides, so git does not see them (nor
    // pair them with another file as a rename).
    const QStringList oversized = before.oversized + after.snapshot.oversized;
    const QProcessEnvironment env = gitEnvironment();
    // Both calls differ only in the format, so renames are paired the same way and the paths match
    // up in parseGitChanges.
    const GitResult numstat = co_await runGit(
        options.program, before.store,
        changeListArguments(before.store, before.tree, after.snapshot.tree, QStringLiteral("--numstat"), oversized),
        options.limits.read, env);
    const GitResult nameStatus = co_await runGit(
        options.program, before.store,
        changeListArguments(before.store, before.tree, after.snapshot.tree, QStringLiteral("--name-status"), oversized),
        options.limits.read, env);
    if (!numstat.ok() || !nameStatus.ok()) {
        changes.state = RunChanges::State::Failed;
        changes.message = kGitFailed + (numstat.ok() ? nameStatus : numstat).errorLine();
        co_return changes;
    }
    changes.files = parseGitChanges(numstat.out, nameStatus.out);

    if (!after.store.userGitDir.isEmpty() && std::any_of(changes.files.cbegin(), changes.files.cend(), isNewName)) {
        // New names the user's own index does not hold are untracked files.
        const GitResult listed =
            co_await runGit(options.program, folder, indexListArguments(), options.limits.query, env);
        // A failed listing does not fail the comparison: the untracked flags keep their defaults
        // and the changes still become Ready.
        if (listed.ok()) {
            QSet<QString> known;
            for (const QByteArray &name : listed.out.split('\0')) {
                if (!name.isEmpty()) {
                    known.insert(QString::fromUtf8(name));
                }
            }
            for (FileChange &file : changes.files) {
                if (isNewName(file)) {
                    // Both sides are relative to the folder, so names compare directly. A new file
                    // the user has already staged is in the index and is not flagged.
                    file.untracked = !known.contains(file.path);
                }
            }
        }
    }
    changes.state = RunChanges::State::Ready;
    // The run is over: a store past its limit is cleaned now, unless another run is under way in it.
    co_await cleanSnapshotStore(before.store, options);
    co_return changes;
}

QCoro::Task<QString> streamFileDiff(RunChanges changes, FileChange file,
                                    std::function<bool(const QByteArray &)> onChunk, GitOptions options)
{
    if (!changes.isReady()) {
        co_return changes.message;
    }
    const QString where = changes.store.isEmpty() ? changes.folder : changes.store;
    const GitResult result = co_await runGit(options.program, where, fileDiffArguments(changes, file),
                                             options.limits.read, gitEnvironment(), {}, std::move(onChunk));
    if (!result.started) {
        co_return kGitMissing;
    }
    // When onChunk stops the reading, runGit reports exit code 0, so a stop counts as success and
    // gives an empty string.
    if (!result.ok()) {
        co_return QStringLiteral("Не удалось получить изменения файла: ") + result.errorLine();
    }
    co_return QString();
}

} // namespace orvane
