/*
 * Moves the files a run changed from one of its two git snapshots to the other: undo goes to the
 * tree before the run, redo to the tree after it. restore() lists both trees, compares the files
 * on disk with them by blob id and asks git only for the contents it has to write. No project file
 * is touched until the git reads have succeeded and files changed since the run are either absent
 * or forced. Removals then go before writes, and a file that fails is reported without stopping
 * the others.
 */
#include "runs/run_undo.h"

#include "core/logger.h"
#include "runs/snapshot_store.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvane {

namespace {

const QString kNoSnapshots =
    QStringLiteral("У этого запуска нет снимков файлов, поэтому его изменения нельзя отменить или вернуть.");
const QString kReadFailed = QStringLiteral("Не удалось прочитать снимок файлов: ");

// Modes as git ls-tree prints them. An entry with another mode, such as 100644, is treated as a
// plain file without the executable bit.
constexpr QLatin1StringView kLinkMode("120000");
constexpr QLatin1StringView kSubmoduleMode("160000");
constexpr QLatin1StringView kExecutableMode("100755");

// The id stays in the hex form git prints, so it compares directly with the result of blobId() and
// with the headers of the batch answer.
struct Entry {
    QString mode;
    QByteArray oid;
};

using Tree = QHash<QString, Entry>;

// "-r" lists the files inside folders instead of the folders, "-z" keeps git from quoting unusual
// names, and "--full-tree" makes the paths independent of the working directory.
QStringList treeArguments(const QString &gitDir, const QString &tree)
{
    return {QStringLiteral("--git-dir=") + gitDir,
            QStringLiteral("ls-tree"),
            QStringLiteral("-r"),
            QStringLiteral("-z"),
            QStringLiteral("--full-tree"),
            tree};
}

// The ids arrive on standard input, one per line, so a single git process serves all files.
QStringList blobArguments(const QString &gitDir)
{
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("cat-file"), QStringLiteral("--batch")};
}

// "<mode> <type> <oid>\t<path>" records, NUL-separated.
Tree parseTree(const QByteArray &listing)
{
    Tree tree;
    for (const QByteArray &record : listing.split('\0')) {
        // The first tab ends the fields; later ones belong to the path. The empty piece after the
        // last NUL has no tab and is skipped here.
        const qsizetype tab = record.indexOf('\t');
        if (tab < 0) {
            continue;
        }
        const QList<QByteArray> fields = record.left(tab).split(' ');
        if (fields.size() != 3) {
            continue;
        }
        tree.insert(QString::fromUtf8(record.mid(tab + 1)), Entry{QString::fromLatin1(fields.at(0)), fields.at(2)});
    }
    return tree;
}

// git's "--batch" answer: a header line, the content and a line feed per object.
QHash<QByteArray, QByteArray> parseBlobs(const QByteArray &out)
{
    QHash<QByteArray, QByteArray> blobs;
    qsizetype at = 0;
    while (at < out.size()) {
        const qsizetype end = out.indexOf('\n', at);
        if (end < 0) {
            break;
        }
        const QList<QByteArray> header = out.mid(at, end - at).split(' ');
        at = end + 1;
        // A found object has the header "<oid> <type> <size>". For an id it does not have, git
        // answers "<oid> missing" with no content, so reading goes on at the next line.
        if (header.size() != 3) {
            continue;
        }
        const qsizetype size = header.at(2).toLongLong();
        // Output that ends inside an object stops the parsing; the incomplete content is not
        // stored, and its file later counts as failed.
        if (size < 0 || at + size > out.size()) {
            break;
        }
        blobs.insert(header.at(0), out.mid(at, size));
        // The extra one skips the line feed after the content: with the content at 50 and a size
        // of 5, the next header starts at 56.
        at += size + 1;
    }
    return blobs;
}

// A SHA-256 id has 64 hex digits, a SHA-1 id 40.
QCryptographicHash::Algorithm algorithmFor(const QString &tree)
{
    return tree.size() == 64 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1;
}

// Computes the id git gives a blob: the hash of "blob ", the size, a NUL and the content, so five
// bytes are hashed after "blob 5" and a NUL. This lets a file on disk be compared with a tree
// without running git.
QByteArray blobId(QCryptographicHash::Algorithm algorithm, QIODevice *content, qint64 size)
{
    QCryptographicHash hash(algorithm);
    hash.addData("blob " + QByteArray::number(size) + '\0');
    if (content) {
        hash.addData(content);
    }
    return hash.result().toHex();
}

// Gives the target exactly as stored in the link, since that text is what git hashes; a resolved
// or absolute path would give another id. readlink() adds no NUL, so its length sets the end.
std::optional<QByteArray> linkTarget(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0) {
        return std::nullopt;
    }
    buffer.truncate(length);
    return buffer;
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

// exists() follows links and denies a link whose target is gone, so links are asked about first.
bool isPresent(const QFileInfo &info)
{
    return info.isSymLink() || info.exists();
}

// Whether the file on disk is `entry` (none: the file is absent).
bool holds(const QString &path, const std::optional<Entry> &entry, QCryptographicHash::Algorithm algorithm)
{
    const QFileInfo info(path);
    if (!entry) {
        return !isPresent(info);
    }
    // The blob of a link is its target text, so that is hashed and not the file it points to.
    if (entry->mode == kLinkMode) {
        const std::optional<QByteArray> target = info.isSymLink() ? linkTarget(path) : std::nullopt;
        if (!target) {
            return false;
        }
        QByteArray copy = *target;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        return blobId(algorithm, &buffer, copy.size()) == entry->oid;
    }
    // isFile() is also true for a link to a file, hence the separate test for links.
    if (info.isSymLink() || !info.isFile()) {
        return false;
    }
#ifndef Q_OS_WIN
    const bool executable = info.permissions() & QFile::ExeOwner;
    if (executable != (entry->mode == kExecutableMode)) {
        return false;
    }
#endif
    QFile file(path);
    // A file that cannot be read matches no entry, so restore() counts it as changed since the run
    // and does not replace it unless forced.
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return blobId(algorithm, &file, file.size()) == entry->oid;
}

// None means that the tree has no such file, which restore() reads as "absent on that side".
std::optional<Entry> entryOf(const Tree &tree, const QString &path)
{
    const auto found = tree.constFind(path);
    return found == tree.cend() ? std::nullopt : std::optional<Entry>(*found);
}

// Every folder that holds a file of the tree.
QSet<QString> foldersOf(const Tree &tree)
{
    QSet<QString> folders;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        QString path = it.key();
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/')) {
            path.truncate(slash);
            // For "a/b/c.txt" this adds "a/b" and then "a". A folder already in the set was added
            // together with its parents, so the walk can stop.
            if (folders.contains(path)) {
                break;
            }
            folders.insert(path);
        }
    }
    return folders;
}

// Accepts only plain relative paths below the project folder: "src/../x", "/x", "a//b" and
// anything under a ".git" folder, in any letter case, are refused.
bool isInsideFolder(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':')) {
        return false;
    }
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.isEmpty() || part == u"." || part == u".." || part.compare(u".git", Qt::CaseInsensitive) == 0;
    });
}

bool writeEntry(const QString &path, const Entry &entry, const QByteArray &content)
{
    const QFileInfo info(path);
    // rmdir() removes only an empty folder. One that still holds files makes this entry fail
    // instead of taking those files along.
    if (info.isDir() && !info.isSymLink() && !QDir().rmdir(path)) {
        return false;
    }
    if (!QDir().mkpath(info.path())) {
        return false;
    }
    if (entry.mode == kLinkMode) {
#ifdef Q_OS_UNIX
        // symlink() refuses a path that exists, so the old file goes first; if it could not be
        // removed, symlink() fails and the entry is reported.
        QFile::remove(path);
        return ::symlink(content.constData(), QFile::encodeName(path).constData()) == 0;
#else
        return false;
#endif
    }
    // QSaveFile would write through a link: the link itself is what goes.
    if (info.isSymLink() && !QFile::remove(path)) {
        return false;
    }
    // The old content stays in place until commit() succeeds.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        return false;
    }
    QFile::Permissions permissions = QFile(path).permissions();
    constexpr QFile::Permissions kExecute = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (entry.mode == kExecutableMode) {
        // Group and others may execute only what they may read: 0644 becomes 0755, and 0640
        // becomes 0750. In the other case all execute bits go, so 0755 becomes 0644.
        permissions |= QFile::ExeOwner | QFile::ExeUser;
        if (permissions & QFile::ReadGroup) {
            permissions |= QFile::ExeGroup;
        }
        if (permissions & QFile::ReadOther) {
            permissions |= QFile::ExeOther;
        }
    } else {
        permissions &= ~kExecute;
    }
    return QFile::setPermissions(path, permissions);
}

// Seven paths give the first five and " и ещё 2".
QString listed(const QStringList &paths)
{
    constexpr qsizetype kShown = 5;
    QString text = paths.mid(0, kShown).join(QStringLiteral(", "));
    if (paths.size() > kShown) {
        text += QStringLiteral(" и ещё %1").arg(paths.size() - kShown);
    }
    return text;
}

// Moves every file of `changes` from the `from` tree to the `to` tree.
QCoro::Task<RestoreResult> restore(RunChanges changes, QString from, QString to, bool force, GitOptions options)
{
    RestoreResult result;
    if (!changes.isReady() || changes.store.isEmpty() || from.isEmpty() || to.isEmpty()
        || !QFileInfo(changes.store).isDir()) {
        result.message = kNoSnapshots;
        co_return result;
    }
    if (!QFileInfo(changes.folder).isDir()) {
        result.message = QStringLiteral("Папка проекта не найдена.");
        co_return result;
    }
    // The object lives in the coroutine's frame, so it spans every co_await below until the result
    // is returned.
    const SnapshotStoreUse use(changes.store);
    const QProcessEnvironment env = gitEnvironment();
    const GitResult fromListing =
        co_await runGit(options.program, changes.store, treeArguments(changes.store, from), options.limits.read, env);
    const GitResult toListing =
        co_await runGit(options.program, changes.store, treeArguments(changes.store, to), options.limits.read, env);
    if (!fromListing.ok() || !toListing.ok()) {
        result.message = kReadFailed + (fromListing.ok() ? toListing : fromListing).errorLine();
        co_return result;
    }
    const Tree fromTree = parseTree(fromListing.out);
    const Tree toTree = parseTree(toListing.out);
    const QCryptographicHash::Algorithm algorithm = algorithmFor(to);
    const QDir folder(changes.folder);

    // A rename touches two paths: undoing "a" to "b" has to remove "b" and write "a". The set
    // keeps a path named by several changes from being handled twice.
    QSet<QString> paths;
    for (const FileChange &file : changes.files) {
        paths.insert(file.path);
        if (!file.oldPath.isEmpty()) {
            paths.insert(file.oldPath);
        }
    }
    QStringList pending;
    for (const QString &path : paths) {
        const std::optional<Entry> was = entryOf(fromTree, path);
        const std::optional<Entry> wanted = entryOf(toTree, path);
        // A changes list read back from disk names only files of its trees,
        // and none outside the folder.
        if ((!was && !wanted) || !isInsideFolder(path)) {
            continue;
        }
        // A nested repository is a link to another history, not a file to write.
        if ((was && was->mode == kSubmoduleMode) || (wanted && wanted->mode == kSubmoduleMode)) {
            continue;
        }
        const QString absolute = folder.filePath(path);
        // A file that is already as wanted is neither written nor reported, so repeating a restore
        // that partly failed takes on only what is left.
        if (holds(absolute, wanted, algorithm)) {
            continue;
        }
        // The file matches neither tree, so it was changed after the run. It still joins the
        // pending ones, because a forced call replaces it too.
        if (!holds(absolute, was, algorithm)) {
            result.changedSince.append(path);
        }
        pending.append(path);
    }
    result.changedSince.sort();
    // The refusal covers the whole restore: files that were not changed since stay untouched as
    // well, so the project is never left half restored here.
    if (!result.changedSince.isEmpty() && !force) {
        result.outcome = RestoreResult::Outcome::ChangedSince;
        result.message = QStringLiteral("После запуска изменились файлы: %1. Они оставлены как есть; "
                                        "подтвердите, чтобы заменить и их.")
                             .arg(listed(result.changedSince));
        co_return result;
    }

    QByteArray wantedBlobs;
    for (const QString &path : pending) {
        if (const std::optional<Entry> wanted = entryOf(toTree, path)) {
            wantedBlobs += wanted->oid + '\n';
        }
    }
    QHash<QByteArray, QByteArray> blobs;
    // An undo that only deletes new files needs no contents, and git is not run for it.
    if (!wantedBlobs.isEmpty()) {
        const GitResult read = co_await runGit(options.program, changes.store, blobArguments(changes.store),
                                               options.limits.read, env, wantedBlobs);
        if (!read.ok()) {
            result.message = kReadFailed + read.errorLine();
            co_return result;
        }
        blobs = parseBlobs(read.out);
    }

    // Removals first, deepest first, so that a folder can become a file.
    std::sort(pending.begin(), pending.end(), [](const QString &a, const QString &b) { return a > b; });
    // Taken from the target tree, so a folder that is empty for the moment stays when a file is
    // still to be written into it.
    const QSet<QString> keptFolders = foldersOf(toTree);
    QStringList writes;
    for (const QString &path : pending) {
        if (toTree.contains(path)) {
            writes.append(path);
            continue;
        }
        const QString absolute = folder.filePath(path);
        const QFileInfo info(absolute);
        // A path that is already gone counts as restored. A folder standing in its place is
        // removed only when empty; otherwise the path is reported as failed.
        if (isPresent(info)
            && (info.isDir() && !info.isSymLink() ? !QDir().rmdir(absolute) : !QFile::remove(absolute))) {
            result.failed.append(path);
            continue;
        }
        result.restored.append(path);
        // Folders the run made for its new files go with them.
        QString parent = path.section(u'/', 0, -2);
        // After "a/b/new.txt" this tries "a/b" and then "a", and stops at the first folder that is
        // still needed, not empty or not removable. The path runs empty above "a", so the project
        // folder itself is never tried.
        while (!parent.isEmpty() && !keptFolders.contains(parent) && QDir(folder.filePath(parent)).isEmpty()
               && QDir().rmdir(folder.filePath(parent))) {
            parent = parent.section(u'/', 0, -2);
        }
    }
    std::sort(writes.begin(), writes.end());
    for (const QString &path : writes) {
        // The entry is sure to be found: `writes` holds only paths that the target tree contains.
        const Entry &entry = *toTree.constFind(path);
        // A content git did not deliver fails this file alone, and what is on disk at its path
        // stays.
        const auto blob = blobs.constFind(entry.oid);
        if (blob == blobs.cend() || !writeEntry(folder.filePath(path), entry, *blob)) {
            result.failed.append(path);
            continue;
        }
        result.restored.append(path);
    }
    result.restored.sort();
    result.failed.sort();
    // One failure sets the outcome to Failed, yet the files listed as restored keep their new
    // content; nothing is rolled back.
    if (!result.failed.isEmpty()) {
        Logger::warn(
            QStringLiteral("restoring run files in %1: %2 failed").arg(changes.folder).arg(result.failed.size()));
        result.outcome = RestoreResult::Outcome::Failed;
        result.message = QStringLiteral("Не удалось записать файлы: %1.").arg(listed(result.failed));
        co_return result;
    }
    result.outcome = RestoreResult::Outcome::Restored;
    co_return result;
}

} // namespace

QCoro::Task<RestoreResult> undoRunChanges(RunChanges changes, bool force, GitOptions options)
{
    // Both ids are copied before `changes` is moved from, since the order in which call arguments
    // are evaluated is not fixed.
    const QString from = changes.treeAfter;
    const QString to = changes.treeBefore;
    co_return co_await restore(std::move(changes), from, to, force, std::move(options));
}

// The same steps with the trees swapped: a file edited after the undo matches neither tree and
// stops the redo unless it is forced.
QCoro::Task<RestoreResult> redoRunChanges(RunChanges changes, bool force, GitOptions options)
{
    const QString from = changes.treeBefore;
    const QString to = changes.treeAfter;
    co_return co_await restore(std::move(changes), from, to, force, std::move(options));
}

} // namespace orvane
