// The changes list of real runs: orvane-cli, driven by the devserver's
// scripted model, edits, adds, deletes and renames files in a git
// repository; the run's record lists them with exact counts whether the run
// came from the queue or a schedule, and the user's index, branches and
// stash stay as they were. A folder outside git is listed the same way.
// The changes card undoes and redoes a run on disk, asks before it replaces
// a file changed since, and finds its run again after a restart.

#include "api/api_client.h"
#include "app/background/desktop_queue.h"
#include "app/background/schedules.h"
#include "app/home/app_home.h"
#include "app/projects/projects.h"
#include "conversation/task_review.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/run_records.h"
#include "runs/runs.h"
#include "runs/snapshot_store.h"

#include "../support/fast_api_options.h"
#include "../support/file_helpers.h"
#include "../support/task_runner.h"
#include "signed_in_home.h"
#include "test_devserver_harness.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Two minutes for the record of one real engine run to appear; waitForRecord() gives up after it.
constexpr int kRunLimitMs = 120000;

// WriteOnly empties an existing file first, so a second call replaces the content instead of
// adding to it. The file is closed on return, so git and the shell read complete content.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

// A fingerprint of what belongs to the user in git, compared before and after a run. The index is
// hashed as raw bytes, so even a rewrite that leaves the same files staged would show.
// for-each-ref prints each ref with its object id, which reveals a moved, new or deleted branch;
// the stash list also covers entries below the top one.
QByteArray userState(const QString &dir)
{
    QFile index(dir + QStringLiteral("/.git/index"));
    index.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(index.readAll(), QCryptographicHash::Sha256).toHex() + '\n'
        + git(dir, {QStringLiteral("for-each-ref")}) + git(dir, {QStringLiteral("stash"), QStringLiteral("list")});
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The files the edit script touches, as they are on disk ("<missing>" when absent).
QMap<QString, QByteArray> editedFiles(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const char *name : {"edit.txt", "new file.txt", "gone.txt", "old name.txt", "new name.txt", "заметки.txt"}) {
        const QString path = QString::fromUtf8(name);
        files.insert(path, read(dir + u'/' + path));
    }
    return files;
}

// The pointer leads into `changes.files`, so it holds only while that list lives unchanged. Paths
// are compared exactly, and a renamed file is found under its new path; null means the path is not
// listed.
const FileChange *find(const RunChanges &changes, const QString &path)
{
    for (const FileChange &file : changes.files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

} // namespace

class TestRunReview : public QObject
{
    Q_OBJECT

private:
    SignedInHome m_env;

    // A server project linked to a new folder; a git repository with history,
    // a branch, a stash entry and a staged file when `repository`.
    LocalProject link(const QString &title, bool repository)
    {
        const LocalProject project = m_env.project(title, m_env.newFolder(QStringLiteral("folder %1")));
        const QString dir = project.path;
        write(dir + QStringLiteral("/edit.txt"), "one\ntwo\nthree\n");
        write(dir + QStringLiteral("/gone.txt"), "a\nb\n");
        // The script moves this file without touching its ten lines; equal content is what lets
        // the old and new paths be told as one rename.
        write(dir + QStringLiteral("/old name.txt"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
        write(dir + QStringLiteral("/заметки.txt"), "первая\n");
        if (repository) {
            // The branch is named here so that the machine's own git settings do not choose it.
            // The commit has to come before the branch and the stash, as both need one to start
            // from.
            git(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
            git(dir, {QStringLiteral("add"), QStringLiteral("-A")});
            // The identity is given for this one command, so the commit works on a machine where
            // git has no user configured; the stash below makes commits too and needs the same.
            git(dir,
                {QStringLiteral("-c"), QStringLiteral("user.name=Dev"), QStringLiteral("-c"),
                 QStringLiteral("user.email=dev@example.org"), QStringLiteral("commit"), QStringLiteral("-q"),
                 QStringLiteral("-m"), QStringLiteral("start")});
            git(dir, {QStringLiteral("branch"), QStringLiteral("feature")});
            // Only a changed tracked file gives the stash something to keep. Stashing puts the
            // file back to "a\nb\n", so its later deletion counts 2 removed lines, not 3.
            write(dir + QStringLiteral("/gone.txt"), "a\nb\nc\n");
            git(dir,
                {QStringLiteral("-c"), QStringLiteral("user.name=Dev"), QStringLiteral("-c"),
                 QStringLiteral("user.email=dev@example.org"), QStringLiteral("stash"), QStringLiteral("-q")});
            // Staged after the stash on purpose: a stash made later would take this file along and
            // leave the index without it.
            write(dir + QStringLiteral("/staged.txt"), "staged\n");
            git(dir, {QStringLiteral("add"), QStringLiteral("staged.txt")});
        }
        m_env.addProject(project);
        return project;
    }

    // The prompt that makes the scripted model run the edit script in the folder.
    QString editPrompt() const
    {
        // The script uses relative names, so it changes whichever folder the shell command is run
        // in, though the script itself lies outside the project.
        return QStringLiteral("Поправь файлы [tool:shell {\"command\": [\"sh\", \"%1\"]}]")
            .arg(m_env.work.filePath(QStringLiteral("edit.sh")));
    }

    // The task's last record once its run has ended.
    std::optional<RunRecord> waitForRecord(const QString &taskId)
    {
        // qWait() keeps the event loop turning, which the run needs to get on; a plain sleep would
        // stall it. The task must have no earlier record, or the wait ends at once with that one.
        // Nothing is returned when the limit passes.
        QDeadlineTimer deadline(kRunLimitMs);
        while (m_env.home->runs()->records(taskId).isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        const QList<RunRecord> records = m_env.home->runs()->records(taskId);
        if (records.isEmpty()) {
            return std::nullopt;
        }
        return records.last();
    }

    // A scheduled run of the edit script in the project's folder, to its record.
    std::optional<RunRecord> runEdits(const LocalProject &project, const QString &taskId)
    {
        LocalTaskSchedule schedule;
        schedule.id = QStringLiteral("edits-") + taskId;
        schedule.projectId = project.serverProjectId;
        schedule.taskId = taskId;
        schedule.prompt = editPrompt();
        schedule.nextRunAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-5));
        runToEnd(m_env.home->schedules()->add(schedule));
        m_env.home->schedules()->processDue();
        return waitForRecord(taskId);
    }

    static bool waitForRestore(TaskReview &review, void (TaskReview::*action)())
    {
        QSignalSpy finished(&review, &TaskReview::restoreFinished);
        (review.*action)();
        return finished.count() > 0 || finished.wait(kRunLimitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_env.setUp(QStringLiteral("review@example.org")), m_env.server.lastOutput.constData());
        // What the agent does: edit, add, delete, rename (a name with a
        // space), a non-Latin name, a file git ignores.
        write(m_env.work.filePath(QStringLiteral("edit.sh")),
              "set -e\n"
              "printf 'one\\n2\\nthree\\nfour\\n' > edit.txt\n"
              "printf 'x\\ny\\nz\\n' > 'new file.txt'\n"
              "rm gone.txt\n"
              "mv 'old name.txt' 'new name.txt'\n"
              "printf 'первая\\nвторая\\n' > заметки.txt\n"
              "echo скрыто > debug.log\n"
              "echo done\n");
        // Polls an hour apart do not fire during a test, so a run starts only when the test itself
        // calls claimNext() or processDue().
        Timings fast;
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        Timings::setForTests(fast);
    }

    void cleanup() { m_env.stop(); }

    void cleanupTestCase() { m_env.tearDown(); }

    void queuedRunListsWhatTheEngineChanged()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Обзор"), true);
        // Staged before the fingerprint is taken, so this change to the index is part of the state
        // the run must preserve. The rule keeps the script's debug.log out of the list.
        write(project.path + QStringLiteral("/.gitignore"), "*.log\n");
        git(project.path, {QStringLiteral("add"), QStringLiteral(".gitignore")});
        const QByteArray before = userState(project.path);
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Правки"));
        m_env.server.admin({QStringLiteral("enqueue-run"), QStringLiteral("--email"), m_env.account.email,
                            QStringLiteral("--project"), project.serverProjectId, QStringLiteral("--prompt"),
                            editPrompt(), QStringLiteral("--task"), taskId, QStringLiteral("--mode"),
                            QStringLiteral("chat")});
        // Claiming only gets the run going; its end is awaited through the record.
        runToEnd(m_env.home->desktopQueue()->claimNext());

        const std::optional<RunRecord> record = waitForRecord(taskId);
        QVERIFY(record);
        QCOMPARE(record->status, QStringLiteral("completed"));
        const RunChanges &changes = record->changes;
        QVERIFY2(changes.isReady(), qPrintable(changes.message));
        // The script stops at its first error and the rename is its fourth step, so this file
        // proves that the edit, the addition and the deletion were done as well.
        QVERIFY(QFile::exists(project.path + QStringLiteral("/new name.txt")));

        QStringList listed;
        for (const FileChange &file : changes.files) {
            listed << file.path;
        }
        // Five, because the rename is one entry and not a deletion plus an addition. The ignored
        // debug.log is absent, and so are staged.txt and .gitignore, which differed from the last
        // commit before the run began.
        QCOMPARE(changes.files.size(), 5);
        // From one, two, three to one, 2, three, four: "two" goes, "2" and "four" come, hence 2
        // added and 1 removed.
        const FileChange *edit = find(changes, QStringLiteral("edit.txt"));
        QVERIFY2(edit, qPrintable(listed.join(u',')));
        QCOMPARE(edit->kind, FileChange::Kind::Modified);
        QCOMPARE(edit->added, 2);
        QCOMPARE(edit->removed, 1);
        // The script never calls `git add`, so the file has to be listed though git does not track
        // it.
        const FileChange *added = find(changes, QStringLiteral("new file.txt"));
        QVERIFY(added && added->kind == FileChange::Kind::Added && added->untracked);
        QCOMPARE(added->added, 3);
        const FileChange *gone = find(changes, QStringLiteral("gone.txt"));
        QVERIFY(gone && gone->kind == FileChange::Kind::Deleted);
        QCOMPARE(gone->removed, 2);
        const FileChange *renamed = find(changes, QStringLiteral("new name.txt"));
        QVERIFY(renamed && renamed->kind == FileChange::Kind::Renamed);
        QCOMPARE(renamed->oldPath, QStringLiteral("old name.txt"));
        QCOMPARE(renamed->added + renamed->removed, 0);
        // By default git prints such names quoted and with escaped bytes; finding the entry by its
        // plain name shows the path arrives readable. The first line stays, so only the second
        // counts as added.
        const FileChange *cyrillic = find(changes, QStringLiteral("заметки.txt"));
        QVERIFY(cyrillic && cyrillic->added == 1 && cyrillic->removed == 0);
        // The run's own events came with it.
        QVERIFY(!record->events.isEmpty());

        // Listing new and renamed files must not stage anything, move a ref or leave a stash entry
        // behind.
        QCOMPARE(userState(project.path), before);
    }

    // A scheduled run gets the same record, also in a folder that is not a repository.
    void scheduledRunOutsideGitListsItsChanges()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Без git"), false);
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Ночью"));
        LocalTaskSchedule schedule;
        schedule.id = QStringLiteral("night");
        schedule.projectId = project.serverProjectId;
        schedule.taskId = taskId;
        schedule.prompt = editPrompt();
        schedule.nextRunAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-5));
        runToEnd(m_env.home->schedules()->add(schedule));
        m_env.home->schedules()->processDue();

        const std::optional<RunRecord> record = waitForRecord(taskId);
        QVERIFY(record);
        QVERIFY2(record->changes.isReady(), qPrintable(record->changes.message));
        QStringList listed;
        for (const FileChange &file : record->changes.files) {
            listed << file.path;
        }
        listed.sort();
        // Nothing ignores the log here: no .gitignore.
        QCOMPARE(listed,
                 QStringList({QStringLiteral("debug.log"), QStringLiteral("edit.txt"), QStringLiteral("gone.txt"),
                              QStringLiteral("new file.txt"), QStringLiteral("new name.txt"),
                              QStringLiteral("заметки.txt")}));
        QVERIFY(QFile::exists(project.path + QStringLiteral("/new file.txt")));
        QVERIFY(!QFileInfo::exists(project.path + QStringLiteral("/.git")));
    }

    // The card undoes a run outside git, asks before it redoes over a file
    // changed since (left alone until confirmed), and after a restart finds
    // the run and its undone state again in the data folder.
    void changesCardUndoesAndRedoesTheRun()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Отмена"), false);
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Откат"));
        const QMap<QString, QByteArray> before = editedFiles(project.path);
        const std::optional<RunRecord> record = runEdits(project, taskId);
        QVERIFY(record);
        QVERIFY2(record->changes.isReady(), qPrintable(record->changes.message));
        // The store lives in the home's data folder, not in a shared one.
        QVERIFY2(record->changes.store.startsWith(m_env.data->path()), qPrintable(record->changes.store));
        const QMap<QString, QByteArray> after = editedFiles(project.path);
        QVERIFY(after != before);

        {
            TaskReview review(m_env.home->runs(), taskId, {});
            QVERIFY(review.isUndoable());
            QVERIFY(!review.isUndone());
            // A run asked for in the folder while the undo works waits until the files are back.
            QSignalSpy restored(&review, &TaskReview::restoreFinished);
            review.undoChanges();
            RunStart meanwhile;
            meanwhile.taskId = createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId,
                                          QStringLiteral("Пока откатывают"));
            meanwhile.project = project;
            meanwhile.prompt = QStringLiteral("Что лежит в папке?");
            const QPointer<LocalRun> waiting = m_env.home->runs()->start(meanwhile);
            QVERIFY(waiting && waiting->isWaitingForFolder());
            QVERIFY(restored.wait(kRunLimitMs));
            QTRY_VERIFY_WITH_TIMEOUT(!m_env.home->runs()->isFolderBusy(project.path), kRunLimitMs);
            QCOMPARE(m_env.home->runs()->records(meanwhile.taskId).size(), 1);
            QVERIFY2(!review.restoreFailed(), qPrintable(review.restoreMessage()));
            QCOMPARE(editedFiles(project.path), before);
            QVERIFY(!QFileInfo::exists(project.path + QStringLiteral("/debug.log")));
            QVERIFY(review.isUndone());
            QVERIFY(review.changedSince().isEmpty());
            QVERIFY(review.restoreMessage().startsWith(QStringLiteral("Изменения отменены")));

            // The person edits a file the run had changed: the redo stops before touching anything.
            write(project.path + QStringLiteral("/edit.txt"), "мое\n");
            QVERIFY(waitForRestore(review, &TaskReview::redoChanges));
            QCOMPARE(review.changedSince(), QStringList({QStringLiteral("edit.txt")}));
            QVERIFY(review.isConfirmingRedo());
            QVERIFY(!QFileInfo::exists(project.path + QStringLiteral("/new file.txt")));
            review.cancelRestore();
            QVERIFY(review.changedSince().isEmpty());
            QCOMPARE(read(project.path + QStringLiteral("/edit.txt")), QByteArray("мое\n"));
            QVERIFY(review.isUndone());

            QVERIFY(waitForRestore(review, &TaskReview::redoChanges));
            QCOMPARE(review.changedSince().size(), 1);
            QVERIFY(waitForRestore(review, &TaskReview::confirmRestore));
            QVERIFY2(!review.restoreFailed(), qPrintable(review.restoreMessage()));
            QCOMPARE(editedFiles(project.path), after);
            QVERIFY(!review.isUndone());

            QVERIFY(waitForRestore(review, &TaskReview::undoChanges));
            QCOMPARE(editedFiles(project.path), before);
        }

        // A new home on the same data folder: the run, its changes and its undo are back.
        const QString dataFolder = m_env.data->path();
        m_env.stop();
        QVERIFY(QFile::exists(dataFolder + u'/' + QLatin1String(RunRecordsFile::kFileName)));
        QVERIFY(m_env.start(dataFolder));
        const QList<RunRecord> kept = m_env.home->runs()->records(taskId);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.last().changes.files, record->changes.files);
        QCOMPARE(kept.last().runId, record->runId);
        QCOMPARE(kept.last().events.size(), record->events.size());
        TaskReview review(m_env.home->runs(), taskId, {});
        QVERIFY(review.isAvailable());
        QVERIFY(review.isUndone());
        QCOMPARE(review.summary(), QStringLiteral("Изменено 6 файлов · +7 −3"));
        QVERIFY(waitForRestore(review, &TaskReview::redoChanges));
        QVERIFY2(!review.restoreFailed(), qPrintable(review.restoreMessage()));
        QCOMPARE(editedFiles(project.path), after);
    }

    // A run working in the folder would take an undo for its own changes:
    // the card offers none until it has ended.
    void noUndoWhileARunWorksInTheFolder()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Занято"), false);
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Первый"));
        QVERIFY(runEdits(project, taskId));
        TaskReview review(m_env.home->runs(), taskId, {});
        QVERIFY(review.isUndoable());

        const QString otherTask =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Второй"));
        LocalTaskSchedule schedule;
        schedule.id = QStringLiteral("second");
        schedule.projectId = project.serverProjectId;
        schedule.taskId = otherTask;
        schedule.prompt = QStringLiteral("Подожди");
        schedule.nextRunAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-5));
        QSignalSpy started(m_env.home->runs(), &Runs::runStarted);
        runToEnd(m_env.home->schedules()->add(schedule));
        m_env.home->schedules()->processDue();
        QVERIFY(started.count() > 0 || started.wait(kRunLimitMs));
        QVERIFY(!review.isUndoable());
        review.undoChanges();
        QVERIFY(!review.isRestoring());
        QVERIFY(m_env.waitForIdle());
        QVERIFY(review.isUndoable());
    }

    // Records past the last kRunRecordsPerTask fall out with their snapshot
    // refs; a records file that does not read leaves the home with no records
    // and its state file whole.
    void recordsFallOutWithTheirSnapshots()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Старые"), false);
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Много"));
        const std::optional<RunRecord> record = runEdits(project, taskId);
        QVERIFY(record);
        QVERIFY2(record->changes.isReady(), qPrintable(record->changes.message));
        const QString gitDir = record->changes.store;
        const auto refs = [&] { return QString::fromUtf8(git(gitDir, {QStringLiteral("for-each-ref")})); };
        QVERIFY(refs().contains(record->changes.snapshotKey));

        Runs *runs = m_env.home->runs();
        for (qsizetype i = 0; i < kRunRecordsPerTask - 1; ++i) {
            RunRecord later;
            later.taskId = taskId;
            later.status = QStringLiteral("completed");
            runs->addRecord(later);
        }
        QCOMPARE(runs->records(taskId).first().changes.snapshotKey, record->changes.snapshotKey);
        QVERIFY(refs().contains(record->changes.snapshotKey));
        runs->addRecord(RunRecord{.taskId = taskId, .status = QStringLiteral("completed")});
        QCOMPARE(runs->records(taskId).size(), kRunRecordsPerTask);
        QVERIFY(runs->records(taskId).first().changes.snapshotKey.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!refs().contains(record->changes.snapshotKey), kRunLimitMs);

        const QString dataFolder = m_env.data->path();
        m_env.stop();
        write(dataFolder + u'/' + QLatin1String(RunRecordsFile::kFileName), "{\"runs\": [1, {\"task_id\": 5}");
        QVERIFY(m_env.start(dataFolder));
        QVERIFY(m_env.home->runs()->records(taskId).isEmpty());
        // The state beside it still reads: the project is there.
        const QList<LocalProject> &projects = m_env.home->projects()->list();
        QVERIFY(std::any_of(projects.cbegin(), projects.cend(),
                            [&](const LocalProject &kept) { return kept.path == project.path; }));
    }

    // A deleted task's records go; with its project, the rest of its runs and
    // the folder's store go too, once no kept record needs the store. A
    // record naming a store elsewhere deletes nothing there, and a removal
    // cut short by the program's end is finished at the next start.
    void deletedTasksAndProjectsLetTheirRunsGo()
    {
        QVERIFY(m_env.start());
        const LocalProject project = link(QStringLiteral("Уходящий"), false);
        const auto newTask = [&](const QString &title) {
            return createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, title);
        };
        const QString first = newTask(QStringLiteral("Первая"));
        const std::optional<RunRecord> record = runEdits(project, first);
        QVERIFY(record);
        QVERIFY2(record->changes.isReady(), qPrintable(record->changes.message));
        const QString store = record->changes.store;
        const QString root = QFileInfo(store).absolutePath();
        QVERIFY(QDir(store).exists());

        Runs *runs = m_env.home->runs();
        RunRecord sameStore = *record;
        sameStore.taskId = newTask(QStringLiteral("Вторая"));
        runs->addRecord(sameStore);
        QTemporaryDir elsewhere;
        write(elsewhere.filePath(QStringLiteral("keep.txt")), "keep\n");
        RunRecord foreign;
        foreign.taskId = QStringLiteral("task-from-a-hand-edited-file");
        foreign.changes.state = RunChanges::State::Ready;
        foreign.changes.folder = project.path;
        foreign.changes.store = elsewhere.path();
        runs->addRecord(foreign);

        Projects *projects = m_env.home->projects();
        QSignalSpy tasksDeleted(projects, &Projects::taskDeletionFinished);
        projects->deleteTask(first);
        QVERIFY(tasksDeleted.wait(kRunLimitMs));
        QVERIFY(runs->records(first).isEmpty());
        QVERIFY(QDir(store).exists());

        QSignalSpy projectsDeleted(projects, &Projects::projectDeletionFinished);
        projects->deleteProject(project.id);
        QVERIFY(projectsDeleted.wait(kRunLimitMs));
        QVERIFY(runs->records(sameStore.taskId).isEmpty());
        QVERIFY(runs->records(foreign.taskId).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), kRunLimitMs);
        QCOMPARE(read(elsewhere.filePath(QStringLiteral("keep.txt"))), QByteArray("keep\n"));

        const QString dataFolder = m_env.data->path();
        m_env.stop();
        const QString leftover = root + QStringLiteral("/0123456789abcdef0123.git.removed-1");
        QVERIFY(QDir().mkpath(leftover + QStringLiteral("/objects")));
        write(leftover + QStringLiteral("/objects/pack"), "x");
        QVERIFY(m_env.start(dataFolder));
        QVERIFY(m_env.home->runs()->records(sameStore.taskId).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), kRunLimitMs);
    }
};

// Unlike the guiless main, this one creates a GUI application when the GUI module is linked, so it
// then needs a usable Qt platform plugin, such as offscreen on a machine without a display.
QTEST_MAIN(TestRunReview)
#include "test_run_review.moc"
