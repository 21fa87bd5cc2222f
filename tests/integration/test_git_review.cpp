// The project folder through real git: snapshots before and after a run, the
// changed files with their counts, the diff of one file; the user's index,
// branches and stash stay as they were. Snapshots go to a store of the test's own.

#include "core/run_review.h"
#include "presentation/diff_lines.h"
#include "runs/git_review.h"

#include "../support/file_helpers.h"
#include "../support/task_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Creates missing parent folders first, so callers can write nested paths such as
// .orvane-home/config.toml directly. An existing file is truncated, and it is closed on return, so
// git started afterwards sees the full content. A failed QVERIFY returns from this helper only:
// the failure is recorded, but the calling test goes on.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray lines(int count, const QByteArray &prefix = "line ")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i) {
        out += prefix + QByteArray::number(i) + '\n';
    }
    return out;
}

// Gives an empty result for a file that cannot be opened, which differs from the 32-byte hash of
// an empty file. An index that appears or vanishes therefore shows up as a change.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A repository with history, a second branch, a stash entry, a staged new
// file and an untracked one: what a user's working copy holds.
void makeRepository(const QString &dir)
{
    // The branch name is given so that the result does not depend on the init.defaultBranch
    // setting of the machine.
    git(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    // Both commit and stash need an identity, and the machine running the tests may have none
    // configured.
    git(dir, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("dev@example.org")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Dev")});
    // A global setting that signs commits would otherwise make the commit below depend on a key.
    git(dir, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    write(dir + QStringLiteral("/edit.txt"), lines(5));
    write(dir + QStringLiteral("/gone.txt"), lines(2, "gone "));
    write(dir + QStringLiteral("/old name.txt"), lines(10, "rename me "));
    write(dir + QStringLiteral("/данные.txt"), lines(2, "строка "));
    // The length is passed because the literal holds NUL bytes: without it the array would end at
    // the first one. Those same NULs make git treat the file as binary.
    write(dir + QStringLiteral("/logo.bin"), QByteArray("\x89PNG\0\0\x01\x02", 8));
    write(dir + QStringLiteral("/keep.txt"), lines(3));
    write(dir + QStringLiteral("/.gitignore"), "*.log\n");
    git(dir, {QStringLiteral("add"), QStringLiteral("-A")});
    git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    git(dir, {QStringLiteral("branch"), QStringLiteral("feature")});
    // The edit exists only to be stashed: the stash puts keep.txt back to three lines, so a stash
    // entry remains while the file itself is unchanged.
    write(dir + QStringLiteral("/keep.txt"), lines(4));
    git(dir, {QStringLiteral("stash"), QStringLiteral("-q")});
    // Staged after the stash on purpose, as git stash would also have taken a staged file away.
    // Neither this file nor scratch.txt is touched by changeLikeARun(), so neither may appear
    // among the run's changes.
    write(dir + QStringLiteral("/staged.txt"), "staged\n");
    git(dir, {QStringLiteral("add"), QStringLiteral("staged.txt")});
    write(dir + QStringLiteral("/scratch.txt"), "mine\n");
}

// What a run does: edits, adds, deletes, renames, a binary file, files
// that are ignored or belong to the engine.
void changeLikeARun(const QString &dir)
{
    write(dir + QStringLiteral("/edit.txt"), "line 1\nline two\nline 3\nline 4\nline 5\nline 6\nline 7\n");
    QFile::remove(dir + QStringLiteral("/gone.txt"));
    QFile::remove(dir + QStringLiteral("/old name.txt"));
    QByteArray renamed = lines(10, "rename me ");
    // The newline in the pattern limits the replacement to the last line. Nine of ten lines stay
    // the same, so the deleted and the new file are still alike enough to count as a rename with
    // one line added and one removed.
    renamed.replace("rename me 10\n", "renamed 10\n");
    write(dir + QStringLiteral("/new name.txt"), renamed);
    write(dir + QStringLiteral("/данные.txt"), lines(3, "строка "));
    write(dir + QStringLiteral("/new file.txt"), lines(4));
    write(dir + QStringLiteral("/logo.bin"), QByteArray("\x89PNG\0\0\x03\x04\x05", 9));
    write(dir + QStringLiteral("/debug.log"), "ignored\n");
    // No .gitignore rule covers this folder, so it has to be left out of the list because it is
    // the engine's.
    write(dir + QStringLiteral("/.orvane-home/config.toml"), "model = \"orvane\"\n");
}

// What must be identical before and after a review. The index is held as a hash of its raw bytes,
// so a rewrite that leaves the same files staged would be noticed too.
struct UserState {
    QByteArray index;
    QByteArray refs;
    QByteArray stash;

    friend bool operator==(const UserState &, const UserState &) = default;
};

// Members of a braced list are evaluated in order, so the index is hashed before the two git
// commands run and they cannot influence the value.
UserState userState(const QString &dir)
{
    return {fileHash(dir + QStringLiteral("/.git/index")), git(dir, {QStringLiteral("for-each-ref")}),
            git(dir, {QStringLiteral("stash"), QStringLiteral("list")})};
}

// Looks up the current path, so a renamed file is found by its new name and not by oldPath. The
// pointer leads into `changes` and is valid only while that object lives; null means the file is
// not listed.
const FileChange *find(const RunChanges &changes, const QString &path)
{
    for (const FileChange &file : changes.files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

// The snapshot stores of this test run, away from the data folder.
GitOptions storeOptions()
{
    // Static, so every call names the same folder: a comparison must find the objects its snapshot
    // stored, though each call builds fresh options. The options are returned by value, so a test
    // can alter its copy without affecting the others.
    static QTemporaryDir stores;
    GitOptions options;
    options.storeRoot = stores.path();
    return options;
}

// Feeds the chunks to the parser as they arrive, then adds what finish() still returns. The lambda
// refers to locals, which is fine because runToEnd() completes the stream before they go. A failed
// call or a non-empty result text gives an empty list, so a partial diff never passes for a whole
// one.
QList<DiffLine> diffOf(const RunChanges &changes, const FileChange &file)
{
    DiffParser parser;
    QList<DiffLine> all;
    const auto outcome = runToEnd(streamFileDiff(
        changes, file,
        [&](const QByteArray &chunk) {
            all += parser.feed(chunk);
            return true;
        },
        storeOptions()));
    all += parser.finish();
    if (!outcome.ok() || !outcome.value->isEmpty()) {
        return {};
    }
    return all;
}

} // namespace

// The tests share only the store folder from storeOptions(); each makes its own temporary project
// folder, so they can run in any order.
class TestGitReview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Takes a snapshot, changes the folder as a run would, compares, then reads single diffs from
    // the same RunChanges. The user's state is checked both after the comparison and after the
    // diffs, which shows the step that disturbed it.
    void runChangesAreListedExactlyAndTheUsersStateStays()
    {
        QTemporaryDir dir;
        makeRepository(dir.path());
        const UserState before = userState(dir.path());
        // Without a real stash entry, the later comparison of stash lists would hold even if
        // stashes were lost.
        QVERIFY(!before.stash.isEmpty());

        const auto snapshot = runToEnd(takeGitSnapshot(dir.path(), storeOptions()));
        QVERIFY(snapshot.ok());
        QVERIFY2(snapshot.value->isReady(), qPrintable(snapshot.value->message));
        changeLikeARun(dir.path());
        const auto compared = runToEnd(compareWithSnapshot(dir.path(), *snapshot.value, storeOptions()));
        QVERIFY(compared.ok());
        const RunChanges &changes = *compared.value;
        QVERIFY2(changes.isReady(), qPrintable(changes.message));

        QCOMPARE(userState(dir.path()), before);

        struct Expected {
            QString path;
            FileChange::Kind kind;
            int added;
            int removed;
            bool binary;
            bool untracked;
            QString oldPath;
        };
        // Untracked is judged by the user's own index: the two new names are not in it, while a
        // deleted or edited file still is. A binary file has zero counts, as it has no lines to
        // count.
        const QList<Expected> expected = {
            {QStringLiteral("edit.txt"), FileChange::Kind::Modified, 3, 1, false, false, {}},
            {QStringLiteral("gone.txt"), FileChange::Kind::Deleted, 0, 2, false, false, {}},
            {QStringLiteral("new name.txt"), FileChange::Kind::Renamed, 1, 1, false, true,
             QStringLiteral("old name.txt")},
            {QStringLiteral("данные.txt"), FileChange::Kind::Modified, 1, 0, false, false, {}},
            {QStringLiteral("new file.txt"), FileChange::Kind::Added, 4, 0, false, true, {}},
            {QStringLiteral("logo.bin"), FileChange::Kind::Modified, 0, 0, true, false, {}},
        };
        QStringList listed;
        for (const FileChange &file : changes.files) {
            listed << file.path;
        }
        // The expected paths are all different, so an equal size together with finding each one
        // below proves the list exact. This is what rules out staged.txt, scratch.txt, debug.log
        // and the engine's config.
        QVERIFY2(changes.files.size() == expected.size(), qPrintable(listed.join(u',')));
        for (const Expected &e : expected) {
            const FileChange *file = find(changes, e.path);
            QVERIFY2(file, qPrintable(e.path + QStringLiteral(" not in ") + listed.join(u',')));
            QCOMPARE(file->kind, e.kind);
            QCOMPARE(file->added, e.added);
            QCOMPARE(file->removed, e.removed);
            QCOMPARE(file->binary, e.binary);
            QCOMPARE(file->untracked, e.untracked);
            QCOMPARE(file->oldPath, e.oldPath);
        }
        // Added is 3 + 0 + 1 + 1 + 4 + 0 = 9 and removed is 1 + 2 + 1 + 0 + 0 + 0 = 4, in the
        // order of the table.
        QCOMPARE(changes.addedLines(), 9);
        QCOMPARE(changes.removedLines(), 4);

        // The diff of one file: numbered lines on each side.
        const QList<DiffLine> edit = diffOf(changes, *find(changes, QStringLiteral("edit.txt")));
        QVERIFY(!edit.isEmpty());
        // The list opens with the hunk itself, so git's file header lines must not come through as
        // diff lines.
        QCOMPARE(edit.first().kind, DiffLine::Kind::Hunk);
        QVERIFY(edit.contains(DiffLine{DiffLine::Kind::Removed, 2, 0, QStringLiteral("line 2")}));
        QVERIFY(edit.contains(DiffLine{DiffLine::Kind::Added, 0, 2, QStringLiteral("line two")}));
        QVERIFY(edit.contains(DiffLine{DiffLine::Kind::Added, 0, 7, QStringLiteral("line 7")}));
        QVERIFY(edit.contains(DiffLine{DiffLine::Kind::Context, 5, 5, QStringLiteral("line 5")}));

        // A name with a space and a rename: both names reach git as data.
        const QList<DiffLine> renamed = diffOf(changes, *find(changes, QStringLiteral("new name.txt")));
        QVERIFY(renamed.contains(DiffLine{DiffLine::Kind::Note, 0, 0, QStringLiteral("Прежнее имя: old name.txt")}));
        QVERIFY(renamed.contains(DiffLine{DiffLine::Kind::Added, 0, 10, QStringLiteral("renamed 10")}));
        const QList<DiffLine> cyrillic = diffOf(changes, *find(changes, QStringLiteral("данные.txt")));
        QVERIFY(cyrillic.contains(DiffLine{DiffLine::Kind::Added, 0, 3, QStringLiteral("строка 3")}));
        const QList<DiffLine> binary = diffOf(changes, *find(changes, QStringLiteral("logo.bin")));
        QVERIFY(binary.contains(
            DiffLine{DiffLine::Kind::Note, 0, 0, QStringLiteral("Двоичный файл: построчное сравнение недоступно")}));

        QCOMPARE(userState(dir.path()), before);
    }

    // A project folder inside a repository sees only its own files, named from itself.
    void aSubfolderSeesItsOwnFiles()
    {
        QTemporaryDir dir;
        makeRepository(dir.path());
        const QString sub = dir.filePath(QStringLiteral("app"));
        write(sub + QStringLiteral("/main.c"), lines(2));
        const auto snapshot = runToEnd(takeGitSnapshot(sub, storeOptions()));
        QVERIFY(snapshot.value && snapshot.value->isReady());
        write(sub + QStringLiteral("/main.c"), lines(3));
        // Changes a tracked file of the same repository outside the project folder; it must not
        // show up in the comparison.
        write(dir.filePath(QStringLiteral("edit.txt")), "outside\n");
        const auto compared = runToEnd(compareWithSnapshot(sub, *snapshot.value, storeOptions()));
        QVERIFY(compared.value && compared.value->isReady());
        QCOMPARE(compared.value->files.size(), 1);
        // The path is relative to the project folder: "main.c", not "app/main.c".
        QCOMPARE(compared.value->files.first().path, QStringLiteral("main.c"));
        QCOMPARE(compared.value->files.first().added, 1);
    }

    void foldersGitCannotReview_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("repository");
        // The state travels as an int, so the enum needs no registration with Qt's meta-type
        // system; the test casts the real state the same way.
        QTest::addColumn<int>("state");
        QTest::newRow("no git") << QStringLiteral("/nonexistent/bin/git") << true << int(RunChanges::State::GitMissing);
    }

    // A git that cannot be started is a normal outcome, not a failed call: ok() holds and the
    // state tells the reason. Comparing with such an unready snapshot must yield the same state,
    // with a message to show and no files.
    void foldersGitCannotReview()
    {
        QFETCH(QString, program);
        QFETCH(bool, repository);
        QFETCH(int, state);
        QTemporaryDir dir;
        if (repository) {
            makeRepository(dir.path());
        } else {
            write(dir.filePath(QStringLiteral("file.txt")), "text\n");
        }
        GitOptions options = storeOptions();
        options.program = program;
        const auto snapshot = runToEnd(takeGitSnapshot(dir.path(), options));
        QVERIFY(snapshot.ok());
        QCOMPARE(int(snapshot.value->state), state);
        const auto compared = runToEnd(compareWithSnapshot(dir.path(), *snapshot.value, options));
        QCOMPARE(int(compared.value->state), state);
        QVERIFY(!compared.value->message.isEmpty());
        QVERIFY(compared.value->files.isEmpty());
    }

    // A git that does not answer is stopped at the limit of its kind of call.
    void aHangingGitIsStoppedAtItsLimit()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("git"));
        // With exec, sleep replaces the shell, so stopping the process stops the sleep as well and
        // leaves no child behind holding the output open.
        write(program, "#!/bin/sh\nexec sleep 60\n");
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The project is a separate folder, so the fake git is not among the reviewed files.
        const QString folder = dir.filePath(QStringLiteral("project"));
        write(folder + QStringLiteral("/file.txt"), "text\n");
        GitOptions options = storeOptions();
        options.program = program;
        // Far below the 60 seconds of the script, so only the limit can end the call in time. Both
        // limits are lowered, whichever kind of call comes first.
        options.limits.query = options.limits.snapshot = std::chrono::milliseconds(300);
        const auto snapshot = runToEnd(takeGitSnapshot(folder, options));
        QVERIFY(snapshot.value);
        QCOMPARE(snapshot.value->state, RunChanges::State::Failed);
        QVERIFY2(snapshot.value->message.contains(QStringLiteral("git не ответил вовремя")),
                 qPrintable(snapshot.value->message));
    }

    // A folder outside git is reviewed as well: its .gitignore still counts,
    // and the engine's folders and files above the size cap stay out.
    void aFolderWithoutGitIsReviewedToo()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral(".gitignore")), "*.log\nnode_modules/\n");
        write(dir.filePath(QStringLiteral("edit.txt")), lines(3));
        write(dir.filePath(QStringLiteral("huge.bin")), QByteArray(4000, 'a'));
        write(dir.filePath(QStringLiteral("grows.txt")), "small\n");
        write(dir.filePath(QStringLiteral("shrinks.bin")), QByteArray(4000, 'e'));
        GitOptions options = storeOptions();
        // The same options go to the snapshot and the comparison, so both sides apply one cap: the
        // 4000-byte files are over it, the short text files under it.
        options.fileSizeCap = 2000;
        const auto snapshot = runToEnd(takeGitSnapshot(dir.path(), options));
        QVERIFY2(snapshot.value && snapshot.value->isReady(), qPrintable(snapshot.value->message));
        write(dir.filePath(QStringLiteral("edit.txt")), lines(4));
        // Over the cap on both sides, so even a change of size and content goes unlisted.
        write(dir.filePath(QStringLiteral("huge.bin")), QByteArray(5000, 'b'));
        write(dir.filePath(QStringLiteral("grown.txt")), QByteArray(3000, 'c'));
        write(dir.filePath(QStringLiteral("new.txt")), "new\n");
        // Past the cap or below it again: unknown on one side, so not listed.
        write(dir.filePath(QStringLiteral("grows.txt")), QByteArray(3000, 'f'));
        write(dir.filePath(QStringLiteral("shrinks.bin")), "small now\n");
        // The big file is left out by its exact name, not as a pattern.
        write(dir.filePath(QStringLiteral("wide[1] *.bin")), QByteArray(3000, 'd'));
        // Read as a pattern, "wide[1] *.bin" would match this name and hide the file; it has to be
        // listed.
        write(dir.filePath(QStringLiteral("wide1 x.bin")), "small\n");
        write(dir.filePath(QStringLiteral("debug.log")), "ignored\n");
        write(dir.filePath(QStringLiteral("node_modules/lib/index.js")), "ignored\n");
        write(dir.filePath(QStringLiteral(".orvane-home/config.toml")), "model = \"orvane\"\n");
        write(dir.filePath(QStringLiteral(".orvane-runtime/last-message.txt")), "done\n");
        const auto compared = runToEnd(compareWithSnapshot(dir.path(), *snapshot.value, options));
        QVERIFY2(compared.value && compared.value->isReady(), qPrintable(compared.value->message));
        QStringList listed;
        for (const FileChange &file : compared.value->files) {
            listed << file.path;
        }
        listed.sort();
        QCOMPARE(listed,
                 QStringList({QStringLiteral("edit.txt"), QStringLiteral("new.txt"), QStringLiteral("wide1 x.bin")}));
        // Outside a repository there is no user index for a file to be missing from, so a new file
        // is not marked untracked here.
        QVERIFY(!find(*compared.value, QStringLiteral("new.txt"))->untracked);
        const QList<DiffLine> edit = diffOf(*compared.value, *find(*compared.value, QStringLiteral("edit.txt")));
        QVERIFY(edit.contains(DiffLine{DiffLine::Kind::Added, 0, 4, QStringLiteral("line 4")}));
        // The snapshot works through the store, so the review must not turn the user's folder into
        // a repository.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".git"))));
    }

    // A repository without a commit or an index yet.
    void aFreshRepositoryWorks()
    {
        QTemporaryDir dir;
        git(dir.path(), {QStringLiteral("init"), QStringLiteral("-q")});
        const auto snapshot = runToEnd(takeGitSnapshot(dir.path(), storeOptions()));
        QVERIFY(snapshot.value && snapshot.value->isReady());
        write(dir.filePath(QStringLiteral("first.txt")), lines(2));
        const auto compared = runToEnd(compareWithSnapshot(dir.path(), *snapshot.value, storeOptions()));
        QVERIFY(compared.value && compared.value->isReady());
        QCOMPARE(compared.value->files.size(), 1);
        QCOMPARE(compared.value->files.first().kind, FileChange::Kind::Added);
        QVERIFY(compared.value->files.first().untracked);
        // The new file was compared without being staged: the user's index, absent at the start,
        // is still absent.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".git/index"))));
    }
};

// Provides a QCoreApplication, whose event loop the git processes and awaited tasks can use,
// without needing a display.
QTEST_GUILESS_MAIN(TestGitReview)
#include "test_git_review.moc"
