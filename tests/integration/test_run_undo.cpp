// Undo and redo of a run's file changes through real git and real folders:
// every file comes back byte for byte with its executable bit, in a
// repository, in a subfolder of one and in a folder without git; a file
// changed after the run is refused until forced; the user's repository is
// never written to; the store reuses the user's objects and is cleaned past
// its limit, but not while a run is under way.

#include "core/run_review.h"
#include "runs/git_review.h"
#include "runs/run_undo.h"
#include "runs/snapshot_store.h"

#include "../support/file_helpers.h"
#include "../support/task_runner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

void write(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QFile::Permissions permissions = file.permissions();
    const QFile::Permissions execute = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(path, executable ? permissions | execute : permissions & ~execute));
}

QByteArray binary(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + seed * 17 + (i >> 3)) & 0xff);
    }
    bytes[0] = '\0';
    return bytes;
}

// Every file under the folder (outside .git): its bytes, with "x" in front
// for an executable one; where a link points.
using FolderState = QMap<QString, QByteArray>;

FolderState folderState(const QString &dir)
{
    FolderState state;
    QDirIterator it(dir, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (relative == u".git" || relative.startsWith(QStringLiteral(".git/"))) {
            continue;
        }
        if (const QFileInfo info(path); info.isSymLink()) {
            state.insert(relative, "link to " + base.relativeFilePath(info.symLinkTarget()).toUtf8());
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.insert(relative, "unreadable");
            continue;
        }
        const bool executable = file.permissions() & QFile::ExeOwner;
        state.insert(relative, (executable ? "x" : "-") + file.readAll());
    }
    return state;
}

QStringList differences(const FolderState &actual, const FolderState &expected)
{
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key())) {
            out << QStringLiteral("missing ") + it.key();
        } else if (actual.value(it.key()) != it.value()) {
            out << QStringLiteral("differs ") + it.key();
        }
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key())) {
            out << QStringLiteral("extra ") + it.key();
        }
    }
    return out;
}

#define COMPARE_FOLDER(dir, expected)                                                                                  \
    do {                                                                                                               \
        const QStringList diff = differences(folderState(dir), expected);                                              \
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join(QStringLiteral("; "))));                                         \
    } while (false)

// What a user's repository holds, read as files and through git.
struct UserRepository {
    QByteArray objects;
    QByteArray refs;
    QByteArray index;
    QByteArray config;
    QByteArray stash;

    friend bool operator==(const UserRepository &, const UserRepository &) = default;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("absent");
}

UserRepository userRepository(const QString &top)
{
    // Loose objects and packs, counted as files: git's own count would not see a stray file.
    QByteArray objects;
    QDirIterator it(top + QStringLiteral("/.git/objects"), QDir::Files, QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext()) {
        names << it.next();
    }
    names.sort();
    objects = names.join(u'\n').toUtf8();
    return {objects, git(top, {QStringLiteral("for-each-ref")}), fileBytes(top + QStringLiteral("/.git/index")),
            fileBytes(top + QStringLiteral("/.git/config")),
            git(top, {QStringLiteral("stash"), QStringLiteral("list")})};
}

void makeRepository(const QString &dir, const QString &objectFormat = QStringLiteral("sha1"))
{
    git(dir,
        {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main"),
         QStringLiteral("--object-format=") + objectFormat});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("dev@example.org")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Dev")});
    git(dir, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
}

// Files older than any index, as in a working copy of some age: git trusts
// its index for them instead of reading them again.
void age(const QString &dir)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.fileName().contains(QStringLiteral("/.git/")) && file.open(QIODevice::ReadWrite)) {
            file.setFileTime(past, QFileDevice::FileModificationTime);
        }
    }
}

void commitAll(const QString &dir)
{
    age(dir);
    git(dir, {QStringLiteral("add"), QStringLiteral("-A")});
    git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
}

// The project before the run: text, binary, an executable script, a file
// that goes away, one that is renamed, one the run leaves alone.
void fillProject(const QString &dir)
{
    write(dir + QStringLiteral("/src/main.c"), "int main(void)\r\n{\r\n    return 0;\r\n}\r\n");
    write(dir + QStringLiteral("/logo.png"), binary(3000, 1));
    write(dir + QStringLiteral("/run.sh"), "#!/bin/sh\necho one\n", true);
    write(dir + QStringLiteral("/gone.txt"), "remove me\n");
    write(dir + QStringLiteral("/old name.txt"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    write(dir + QStringLiteral("/заметки.txt"), "первая\n");
    write(dir + QStringLiteral("/.gitignore"), "*.log\n");
    write(dir + QStringLiteral("/.gitattributes"), "*.c text eol=lf\n");
    write(dir + QStringLiteral("/tool.py"), "print('tool')\n");
    QVERIFY(QFile::link(QStringLiteral("run.sh"), dir + QStringLiteral("/current")));
}

// What a run does to it.
void changeLikeARun(const QString &dir)
{
    write(dir + QStringLiteral("/src/main.c"), "int main(void)\r\n{\r\n    return 1;\r\n}\r\n");
    write(dir + QStringLiteral("/logo.png"), binary(3100, 2));
    write(dir + QStringLiteral("/run.sh"), "#!/bin/sh\necho two\n", true);
    QFile::remove(dir + QStringLiteral("/gone.txt"));
    QVERIFY(QFile::rename(dir + QStringLiteral("/old name.txt"), dir + QStringLiteral("/new name.txt")));
    write(dir + QStringLiteral("/заметки.txt"), "первая\nвторая\n");
    write(dir + QStringLiteral("/tools/deep/new tool.sh"), "#!/bin/sh\necho new\n", true);
    write(dir + QStringLiteral("/data.bin"), binary(5000, 3));
    write(dir + QStringLiteral("/build.log"), "ignored\n");
    write(dir + QStringLiteral("/.orvane-home/config.toml"), "model = \"orvane\"\n");
    // Only the mode changes; a link points elsewhere; a new link.
    write(dir + QStringLiteral("/tool.py"), "print('tool')\n", true);
    QVERIFY(QFile::remove(dir + QStringLiteral("/current")));
    QVERIFY(QFile::link(QStringLiteral("src/main.c"), dir + QStringLiteral("/current")));
    QVERIFY(QFile::link(QStringLiteral("заметки.txt"), dir + QStringLiteral("/notes")));
}

// The folder after an undo: as before the run, but for the files no snapshot
// keeps (ignored, the engine's), which stay as the run left them.
FolderState afterUndo(FolderState before, const FolderState &after)
{
    for (const QString &kept : {QStringLiteral("build.log"), QStringLiteral(".orvane-home/config.toml")}) {
        before.insert(kept, after.value(kept));
    }
    return before;
}

} // namespace

class TestRunUndo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_stores;

    GitOptions options() const
    {
        GitOptions options;
        options.storeRoot = m_stores.path();
        return options;
    }

    std::optional<RunChanges> run(const QString &folder, const std::function<void()> &work, const GitOptions &options)
    {
        const auto before = runToEnd(takeGitSnapshot(folder, options));
        if (!before.ok() || !before.value->isReady()) {
            qWarning() << (before.value ? before.value->message : QString());
            return std::nullopt;
        }
        work();
        const auto changes = runToEnd(compareWithSnapshot(folder, *before.value, options));
        if (!changes.ok() || !changes.value->isReady()) {
            qWarning() << (changes.value ? changes.value->message : QString());
            return std::nullopt;
        }
        return *changes.value;
    }

    RestoreResult undo(const RunChanges &changes, bool force = false)
    {
        const auto result = runToEnd(undoRunChanges(changes, force, options()));
        return result.value.value_or(RestoreResult());
    }

    RestoreResult redo(const RunChanges &changes, bool force = false)
    {
        const auto result = runToEnd(redoRunChanges(changes, force, options()));
        return result.value.value_or(RestoreResult());
    }

private Q_SLOTS:
    void undoAndRedoPutEveryFileBack_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("repository") << QStringLiteral("repository");
        QTest::newRow("subfolder of a repository") << QStringLiteral("subfolder");
        QTest::newRow("folder without git") << QStringLiteral("plain");
        QTest::newRow("repository with uncommitted work") << QStringLiteral("uncommitted");
        QTest::newRow("repository with SHA-256 ids") << QStringLiteral("sha256");
    }

    void undoAndRedoPutEveryFileBack()
    {
        QFETCH(QString, layout);
        QTemporaryDir top;
        const QString folder = layout == u"subfolder" ? top.filePath(QStringLiteral("app")) : top.path();
        QDir().mkpath(folder);
        const bool repository = layout != u"plain";
        if (repository) {
            makeRepository(top.path(), layout == u"sha256" ? QStringLiteral("sha256") : QStringLiteral("sha1"));
            write(top.filePath(QStringLiteral("outside.txt")), "outside the project\n");
        }
        fillProject(folder);
        if (repository) {
            commitAll(top.path());
        }
        if (layout == u"uncommitted") {
            // Staged and untracked work of the user's own, and a stash entry.
            write(folder + QStringLiteral("/staged.txt"), "staged\n");
            git(top.path(), {QStringLiteral("add"), QStringLiteral("staged.txt")});
            write(folder + QStringLiteral("/logo.png"), binary(3000, 9));
            git(top.path(), {QStringLiteral("stash"), QStringLiteral("-q")});
            write(folder + QStringLiteral("/mine.txt"), "untracked of mine\n");
        }
        if (repository) {
            // The repository's own exclude file counts as its .gitignore files do.
            write(top.filePath(QStringLiteral(".git/info/exclude")), "secret.env\n");
        }
        const UserRepository userBefore = repository ? userRepository(top.path()) : UserRepository();
        const FolderState before = folderState(folder);

        const std::optional<RunChanges> changes = run(
            folder,
            [&] {
                changeLikeARun(folder);
                if (repository) {
                    write(folder + QStringLiteral("/secret.env"), "TOKEN=1\n");
                }
            },
            options());
        QVERIFY(changes);
        // The store names objects as the user's repository does.
        QCOMPARE(changes->treeBefore.size(), layout == u"sha256" ? 64 : 40);
        const FolderState after = folderState(folder);
        QStringList listed;
        for (const FileChange &file : changes->files) {
            listed << file.path;
        }
        listed.sort();
        QCOMPARE(listed,
                 QStringList({QStringLiteral("current"), QStringLiteral("data.bin"), QStringLiteral("gone.txt"),
                              QStringLiteral("logo.png"), QStringLiteral("new name.txt"), QStringLiteral("notes"),
                              QStringLiteral("run.sh"), QStringLiteral("src/main.c"), QStringLiteral("tool.py"),
                              QStringLiteral("tools/deep/new tool.sh"), QStringLiteral("заметки.txt")}));

        const RestoreResult undone = undo(*changes);
        QVERIFY2(undone.isRestored(), qPrintable(undone.message));
        QVERIFY(undone.changedSince.isEmpty());
        FolderState expected = afterUndo(before, after);
        if (repository) {
            expected.insert(QStringLiteral("secret.env"), after.value(QStringLiteral("secret.env")));
        }
        COMPARE_FOLDER(folder, expected);
        // The folders the run made for its new file went with it.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/tools")));

        // Undoing again finds everything as it should be.
        const RestoreResult again = undo(*changes);
        QVERIFY(again.isRestored());
        QVERIFY(again.restored.isEmpty());

        const RestoreResult redone = redo(*changes);
        QVERIFY2(redone.isRestored(), qPrintable(redone.message));
        COMPARE_FOLDER(folder, after);

        if (repository) {
            QCOMPARE(userRepository(top.path()), userBefore);
            QCOMPARE(fileBytes(top.filePath(QStringLiteral("outside.txt"))), QByteArray("outside the project\n"));
        }
    }

    // A file changed after the run (by the person, or a later run) is named
    // and nothing is touched until the caller insists.
    void aFileChangedSinceIsRefusedThenForced_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QStringList>("changedSince");
        // A file taken away that the other side lacks anyway is no conflict.
        QTest::newRow("undo") << QStringLiteral("undo")
                              << QStringList({QStringLiteral("gone.txt"), QStringLiteral("src/main.c")});
        QTest::newRow("redo") << QStringLiteral("redo")
                              << QStringList({QStringLiteral("data.bin"), QStringLiteral("src/main.c")});
    }

    void aFileChangedSinceIsRefusedThenForced()
    {
        QFETCH(QString, direction);
        QFETCH(QStringList, changedSince);
        QTemporaryDir dir;
        fillProject(dir.path());
        const FolderState before = folderState(dir.path());
        const std::optional<RunChanges> changes = run(
            dir.path(), [&] { changeLikeARun(dir.path()); }, options());
        QVERIFY(changes);
        const FolderState after = folderState(dir.path());
        const bool undoing = direction == u"undo";
        if (!undoing) {
            QVERIFY(undo(*changes).isRestored());
        }
        // Edited, made anew after a removal, and taken away.
        write(dir.filePath(QStringLiteral("src/main.c")), "edited by hand\n");
        if (undoing) {
            write(dir.filePath(QStringLiteral("gone.txt")), "mine now\n");
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("data.bin"))));
        } else {
            write(dir.filePath(QStringLiteral("data.bin")), "mine now\n");
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("gone.txt"))));
        }
        const FolderState touched = folderState(dir.path());

        const auto act = [&](bool force) { return undoing ? undo(*changes, force) : redo(*changes, force); };
        const RestoreResult refused = act(false);
        QCOMPARE(refused.outcome, RestoreResult::Outcome::ChangedSince);
        QCOMPARE(refused.changedSince, changedSince);
        QVERIFY(refused.message.contains(QStringLiteral("src/main.c")));
        QVERIFY(refused.restored.isEmpty());
        COMPARE_FOLDER(dir.path(), touched);

        const RestoreResult forced = act(true);
        QVERIFY2(forced.isRestored(), qPrintable(forced.message));
        QCOMPARE(forced.changedSince, changedSince);
        COMPARE_FOLDER(dir.path(), undoing ? afterUndo(before, after) : after);
    }

    void withoutSnapshotsNothingHappens()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("a.txt")), "a\n");
        RunChanges none;
        none.folder = dir.path();
        const RestoreResult result = undo(none);
        QCOMPARE(result.outcome, RestoreResult::Outcome::Failed);
        QVERIFY(!result.message.isEmpty());

        // A store that lost its objects says so instead of writing anything.
        const std::optional<RunChanges> changes = run(
            dir.path(), [&] { write(dir.filePath(QStringLiteral("a.txt")), "b\n"); }, options());
        QVERIFY(changes);
        RunChanges broken = *changes;
        broken.treeBefore = QString(40, u'1');
        const RestoreResult failed = undo(broken);
        QCOMPARE(failed.outcome, RestoreResult::Outcome::Failed);
        QVERIFY(failed.message.startsWith(QStringLiteral("Не удалось прочитать снимок файлов")));
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("a.txt"))), QByteArray("b\n"));

        // A list read back from disk that names a file outside its trees or
        // outside the folder touches neither, even when forced.
        QTemporaryDir outer;
        const QString project = outer.filePath(QStringLiteral("project"));
        write(project + QStringLiteral("/a.txt"), "a\n");
        write(outer.filePath(QStringLiteral("outside.txt")), "keep\n");
        std::optional<RunChanges> tampered = run(
            project, [&] { write(project + QStringLiteral("/a.txt"), "b\n"); }, options());
        QVERIFY(tampered);
        write(project + QStringLiteral("/other.txt"), "keep\n");
        for (const QString &path : {QStringLiteral("../outside.txt"), QStringLiteral("other.txt")}) {
            FileChange named;
            named.path = path;
            tampered->files.append(named);
        }
        const RestoreResult forced = undo(*tampered, true);
        QVERIFY2(forced.isRestored(), qPrintable(forced.message));
        QCOMPARE(forced.restored, QStringList({QStringLiteral("a.txt")}));
        QCOMPARE(fileBytes(outer.filePath(QStringLiteral("outside.txt"))), QByteArray("keep\n"));
        QCOMPARE(fileBytes(project + QStringLiteral("/other.txt")), QByteArray("keep\n"));
    }

    // Files git already has are read through the alternates, not stored
    // again; every run keeps its two trees under refs of its own.
    void theStoreReusesTheUsersObjects()
    {
        QTemporaryDir dir;
        makeRepository(dir.path());
        for (int i = 0; i < 50; ++i) {
            write(dir.filePath(QStringLiteral("file%1.txt").arg(i)), QByteArray::number(i).repeated(100));
        }
        commitAll(dir.path());
        const std::optional<RunChanges> changes = run(
            dir.path(), [&] { write(dir.filePath(QStringLiteral("file7.txt")), "changed\n"); }, options());
        QVERIFY(changes);
        QCOMPARE(changes->files.size(), 1);
        // The tree before the run is the commit's own: the store holds the
        // new content and the trees that name it, nothing of the fifty files.
        QCOMPARE(changes->treeBefore,
                 QString::fromLatin1(
                     git(dir.path(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD^{tree}")}).trimmed()));
        const QByteArray counted = git(changes->store, {QStringLiteral("count-objects"), QStringLiteral("-v")});
        QVERIFY2(counted.contains("count: 2\n"), counted.constData());
        const QByteArray refs =
            git(changes->store, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(objectname) %(refname)")});
        QVERIFY(refs.contains(
            (changes->treeBefore + QStringLiteral(" ") + snapshotRef(changes->snapshotKey, QStringLiteral("before")))
                .toUtf8()));
        QVERIFY(refs.contains(
            (changes->treeAfter + QStringLiteral(" ") + snapshotRef(changes->snapshotKey, QStringLiteral("after")))
                .toUtf8()));

        // A run whose list is no longer kept lets go of its trees; others stay.
        const std::optional<RunChanges> later = run(
            dir.path(), [&] { write(dir.filePath(QStringLiteral("file8.txt")), "later\n"); }, options());
        QVERIFY(later);
        QVERIFY(runToEnd(dropSnapshotRun(changes->store, changes->snapshotKey, options())).value.value_or(false));
        const QByteArray kept =
            git(changes->store, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)")});
        QVERIFY(!kept.contains(changes->snapshotKey.toUtf8()));
        QCOMPARE(kept.count(later->snapshotKey.toUtf8()), 2);
    }

    // An index the store cannot use any more (an object it names is gone)
    // is built anew, with the same rules.
    void aDamagedStoreIndexIsRebuilt()
    {
        QTemporaryDir dir;
        fillProject(dir.path());
        GitOptions capped = options();
        capped.fileSizeCap = 4000;
        age(dir.path());
        const std::optional<RunChanges> first = run(
            dir.path(), [] {}, capped);
        QVERIFY(first);
        const QString blob =
            QString::fromLatin1(git(dir.path(), {QStringLiteral("hash-object"), QStringLiteral("logo.png")}).trimmed());
        QVERIFY(QFile::remove(first->store + QStringLiteral("/objects/") + blob.left(2) + u'/' + blob.mid(2)));
        write(dir.filePath(QStringLiteral("huge.bin")), binary(5000, 4));
        const std::optional<RunChanges> second = run(
            dir.path(), [&] { write(dir.filePath(QStringLiteral("run.sh")), "#!/bin/sh\necho three\n", true); },
            capped);
        QVERIFY(second);
        QCOMPARE(second->files.size(), 1);
        QCOMPARE(second->files.first().path, QStringLiteral("run.sh"));
        const QByteArray kept =
            git(second->store,
                {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), second->treeAfter});
        QVERIFY2(kept.contains("logo.png\n") && !kept.contains("huge.bin"), kept.constData());
        QVERIFY(runToEnd(undoRunChanges(*second, false, capped)).value.value_or(RestoreResult()).isRestored());
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("run.sh"))), QByteArray("#!/bin/sh\necho one\n"));
    }

    // Two tasks of one project start their runs at once: they share the
    // store's index and take turns with it.
    void twoRunsInOneFolderSnapshotTogether()
    {
        QTemporaryDir dir;
        fillProject(dir.path());
        const GitOptions options = this->options();
        const auto both = [&]() -> QCoro::Task<QList<GitSnapshot>> {
            QCoro::Task<GitSnapshot> first = takeGitSnapshot(dir.path(), options);
            QCoro::Task<GitSnapshot> second = takeGitSnapshot(dir.path(), options);
            QList<GitSnapshot> taken;
            taken.append(co_await std::move(first));
            taken.append(co_await std::move(second));
            co_return taken;
        };
        const auto taken = runToEnd(both());
        QVERIFY(taken.value && taken.value->size() == 2);
        for (const GitSnapshot &snapshot : *taken.value) {
            QVERIFY2(snapshot.isReady(), qPrintable(snapshot.message));
        }
        QCOMPARE(taken.value->at(0).tree, taken.value->at(1).tree);
        QVERIFY(taken.value->at(0).key != taken.value->at(1).key);
        for (const GitSnapshot &snapshot : *taken.value) {
            const auto ended = runToEnd(compareWithSnapshot(dir.path(), snapshot, options));
            QVERIFY(ended.value && ended.value->isReady() && ended.value->files.isEmpty());
        }
    }

    // Past its limit the store drops its oldest runs, keeps the newest one
    // whole, and waits while a run is under way.
    // A store in use goes when its last use ends, unless a run begins in it
    // first; a path outside the store root is never deleted.
    void aStoreGoesOnlyWhenNothingUsesIt()
    {
        QTemporaryDir dir;
        GitOptions own = options();
        own.storeRoot = dir.filePath(QStringLiteral("stores"));
        const QString folder = dir.filePath(QStringLiteral("project"));
        write(folder + QStringLiteral("/keep.txt"), "keep\n");
        const std::optional<RunChanges> changes = run(
            folder, [&] { write(folder + QStringLiteral("/keep.txt"), "changed\n"); }, own);
        QVERIFY(changes);
        const QString store = changes->store;
        const auto storesLeft = [&] { return QDir(own.storeRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };

        {
            const SnapshotStoreUse undoing(store);
            QVERIFY(removeSnapshotStore(store, own));
            QVERIFY(QDir(store).exists());
            // A run begins meanwhile: its record will need the store.
            const QString key = beginSnapshotRun(store);
            endSnapshotRun(store, key);
        }
        QVERIFY(QDir(store).exists());

        {
            const SnapshotStoreUse undoing(store);
            QVERIFY(removeSnapshotStore(store, own));
        }
        QVERIFY(!QDir(store).exists());
        QTRY_VERIFY_WITH_TIMEOUT(storesLeft().isEmpty(), 60000);

        QVERIFY(!removeSnapshotStore(folder, own));
        QVERIFY(!removeSnapshotStore(own.storeRoot, own));
        QCOMPARE(fileBytes(folder + QStringLiteral("/keep.txt")), QByteArray("changed\n"));
    }

    void theStoreIsCleanedPastItsLimit()
    {
        QTemporaryDir dir;
        GitOptions small = options();
        small.storeRoot = dir.filePath(QStringLiteral("stores"));
        small.storeLimit = 1;
        small.pruneGrace = std::chrono::seconds(0);
        GitOptions roomy = small;
        roomy.storeLimit = kSnapshotStoreLimit;
        const QString folder = dir.filePath(QStringLiteral("project"));
        write(folder + QStringLiteral("/keep.txt"), "keep\n");

        std::optional<RunChanges> first;
        std::optional<RunChanges> second;
        for (int i = 0; i < 2; ++i) {
            std::optional<RunChanges> &changes = i == 0 ? first : second;
            changes = run(
                folder, [&] { write(folder + QStringLiteral("/big.bin"), binary(200000, i + 10)); }, roomy);
            QVERIFY(changes);
        }
        const auto refsIn = [](const QString &store) {
            return git(store,
                       {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                        QStringLiteral("refs/orvane/runs/")});
        };
        const QByteArray before = refsIn(first->store);
        QCOMPARE(before.count('\n'), 4);

        // A run under way: the store stays as it is.
        const auto current = runToEnd(takeGitSnapshot(folder, small));
        QVERIFY(current.value && current.value->isReady());
        QCOMPARE(runToEnd(cleanSnapshotStore(first->store, small)).value, std::optional<bool>(false));
        QCOMPARE(refsIn(first->store).count('\n'), 5);

        // It ends: now the oldest run goes, the newest stays whole.
        write(folder + QStringLiteral("/big.bin"), binary(200000, 12));
        const auto ended = runToEnd(compareWithSnapshot(folder, *current.value, small));
        QVERIFY(ended.value && ended.value->isReady());
        const QByteArray after = refsIn(first->store);
        QVERIFY2(!after.contains(first->snapshotKey.toUtf8()), after.constData());
        QCOMPARE(after.count(ended.value->snapshotKey.toUtf8()), 2);
        const RestoreResult undone =
            runToEnd(undoRunChanges(*ended.value, false, small)).value.value_or(RestoreResult());
        QVERIFY2(undone.isRestored(), qPrintable(undone.message));
        QCOMPARE(fileBytes(folder + QStringLiteral("/big.bin")), binary(200000, 11));
    }
};

QTEST_GUILESS_MAIN(TestRunUndo)
#include "test_run_undo.moc"
