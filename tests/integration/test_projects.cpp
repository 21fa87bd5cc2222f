// Projects and their tasks against the real orvane-devserver: linking,
// selecting, creating (once per press), replacing, losing and deleting tasks,
// deleting projects, and the event cache.

#include "agent/local_agent.h"
#include "api/api_client.h"
#include "app/home/app_home.h"
#include "app/projects/project_link_form.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/fast_api_options.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Rows are read through the model's own TitleRole in row order, so comparing the result with a
// list checks the order of the tasks as well as their names.
QStringList titles(const TaskListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result << model.index(row).data(TaskListModel::TitleRole).toString();
    }
    return result;
}

// The local id and the server id are separate values: selection and removal go by the first, tasks
// are fetched by the second. The path is only text built from the id, "p1" giving "/projects/p1";
// no such folder is made here.
LocalProject linked(const QString &id, const QString &serverProjectId, const QString &title)
{
    LocalProject project;
    project.id = id;
    project.title = title;
    project.path = QStringLiteral("/projects/") + id;
    project.serverProjectId = serverProjectId;
    return project;
}

} // namespace

// Each test gets a fresh home and data directory from startHome(), while the devserver and the
// account are shared by the whole class. Projects made by one test therefore stay on the server
// for the next, so server totals can't be assumed to start at zero.
class TestProjects : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    Account m_account;
    // Declared before m_home on purpose: members are destroyed in reverse order, so the home goes
    // while its directory still exists.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<AppHome> m_home;

    ApiClientOptions options(const QString &baseUrl) const { return fastApiOptions(baseUrl); }

    // A signed-in home state with an empty data directory of its own.
    Projects *startHome()
    {
        // The old home must go first, because assigning m_data below deletes the directory it was
        // opened on.
        m_home.reset();
        m_data = std::make_unique<QTemporaryDir>();
        const QString dir = m_data->path();
        // The lambda holds its own copy of the path, so it doesn't depend on the local variable if
        // it is called later.
        m_home =
            std::make_unique<AppHome>([dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); });
        // The spy is attached before start(), so a signal sent from inside start() is counted.
        // Waiting without looking at the count would then sit out the full 5 seconds and report a
        // failure.
        QSignalSpy loaded(m_home.get(), &AppHome::loaded);
        m_home->start();
        if (loaded.count() == 0 && !loaded.wait(5000)) {
            return nullptr;
        }
        // The session is built from the tokens of the account registered in initTestCase(),
        // without a sign-in request. The returned pointer belongs to the home and is valid until
        // the next startHome() or cleanup().
        m_home->session()->restore(m_account.access, m_account.refresh, m_account.email);
        return m_home->projects();
    }

    // Asks the server directly, past the client's lists, so a test can compare what was really
    // stored with what the model shows.
    QStringList serverTitles(const QString &projectId)
    {
        const Answer answer = m_http.call("GET", m_server.api() + QStringLiteral("/projects/%1/tasks").arg(projectId),
                                          QByteArray(), m_account.access);
        QStringList result;
        for (const auto &task : answer.array()) {
            result << task.toObject().value(QStringLiteral("title")).toString();
        }
        return result;
    }

    int serverProjectCount()
    {
        // Both answer shapes are accepted, a bare array or an object with a "projects" array. An
        // object without that key counts as 0, so a test should compare two calls and not trust a
        // lone zero.
        const Answer answer =
            m_http.call("GET", m_server.api() + QStringLiteral("/projects"), QByteArray(), m_account.access);
        return answer.json.isArray() ? int(answer.array().size())
                                     : int(answer.object().value(QStringLiteral("projects")).toArray().size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server has to be running before its address is used below. A failure here makes Qt
        // Test skip the remaining tests, and the server's last output is printed as the reason.
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        // These defaults are process-wide. A test that points them at a dead address has to put
        // the real one back before its next step that needs the server.
        ApiClient::setDefaultOptionsForTests(options(m_server.api()));
        m_account = registerUser(m_http, m_server, QStringLiteral("projects@example.org"));
        QVERIFY(!m_account.access.isEmpty());
    }

    // Qt Test calls this after every test function, failed ones included, so no home lives on into
    // the next test.
    void cleanup() { m_home.reset(); }

    void cleanupTestCase() { ApiClient::setDefaultOptionsForTests(std::nullopt); }

    void linkCreateReplaceAndLose()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        // The tester watches the model through all the changes below and turns any signal that
        // disagrees with the rows into a failure of this test.
        QAbstractItemModelTester tester(projects->tasks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString serverId = createProject(m_http, m_server, m_account, QStringLiteral("Магазин"));
        // Created on the server before the project is linked, so this title can reach the list
        // only through the fetch that linking makes.
        createTask(m_http, m_server, m_account, serverId, QStringLiteral("Старая задача"));

        QVERIFY(runToEnd(projects->addProject(linked(QStringLiteral("p1"), serverId, QStringLiteral("Магазин")))).ok());
        QCOMPARE(projects->selectedId(), QStringLiteral("p1"));
        QCOMPARE(titles(*projects->tasks()), QStringList{QStringLiteral("Старая задача")});
        QVERIFY(!projects->isLoadingTasks());

        // A blank title sends nothing and leaves the error as it was.
        m_home->setError(QStringLiteral("прежняя ошибка"));
        // The error set just before makes the check meaningful: a title of three spaces must
        // neither replace that text nor clear it.
        projects->createTask(QStringLiteral("   "), QString());
        QVERIFY(!projects->isCreatingTask());
        QCOMPARE(m_home->error(), QStringLiteral("прежняя ошибка"));

        // A double press sends one request; the new task comes first and opens.
        QSignalSpy opened(projects, &Projects::openedTaskChanged);
        // The first title has spaces around it and the second has none. Both would be stored under
        // the same trimmed name, so a second request would show as a count of 2 below.
        projects->createTask(QStringLiteral(" Новая задача "), QStringLiteral("описание"));
        projects->createTask(QStringLiteral("Новая задача"), QStringLiteral("описание"));
        QVERIFY(projects->isCreatingTask());
        // The old error is already gone while the request is still under way, not only after its
        // answer.
        QCOMPARE(m_home->error(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!projects->isCreatingTask(), 10000);
        QCOMPARE(serverTitles(serverId).count(QStringLiteral("Новая задача")), 1);
        QCOMPARE(titles(*projects->tasks()),
                 (QStringList{QStringLiteral("Новая задача"), QStringLiteral("Старая задача")}));
        QCOMPARE(opened.count(), 1);
        // A copy, not a reference: the task is closed further down, and its id is still needed
        // after that.
        ServerTask open = *projects->openedTask();
        QCOMPARE(open.title, QStringLiteral("Новая задача"));
        QCOMPARE(projects->tasks()->index(0).data(TaskListModel::StatusLabelRole).toString(),
                 QStringLiteral("Бесконечный чат"));

        // A newer record replaces the task in place; one in no list is not added.
        open.status = QStringLiteral("done");
        projects->replaceTask(open);
        QCOMPARE(projects->tasks()->index(0).data(TaskListModel::StatusRole).toInt(), int(TaskStatus::Done));
        // Only the id differs from a listed task, so a replaceTask() that added unknown records
        // would raise the row count to 3.
        ServerTask stranger = open;
        stranger.id = QStringLiteral("nowhere");
        projects->replaceTask(stranger);
        QCOMPARE(projects->tasks()->rowCount(), 2);

        // The server lost it: it closes, leaves the list with its waiting
        // messages, and the message says why.
        MessageQueue *queue = m_home->runs()->messageQueue();
        // Messages wait for two tasks, so the checks can tell dropping one task's messages from
        // emptying the whole queue.
        queue->add(open.id, QStringLiteral("Уже некуда"));
        queue->add(QStringLiteral("other-task"), QStringLiteral("Своё"));
        // This changes only the local side. The task still exists on the server, which is why the
        // later fetch brings the list from one row back to two.
        projects->handleMissingTask(open.id);
        QVERIFY(!queue->hasMessages(open.id));
        QVERIFY(queue->hasMessages(QStringLiteral("other-task")));
        queue->dropTask(QStringLiteral("other-task"));
        QVERIFY(!projects->openedTask());
        QCOMPARE(m_home->error(), Projects::kMissingTaskMessage);
        QCOMPARE(titles(*projects->tasks()), QStringList{QStringLiteral("Старая задача")});

        // The next fetch replaces the list with the server's own.
        QVERIFY(runToEnd(projects->loadServerTasks(serverId)).ok());
        QCOMPARE(projects->tasks()->rowCount(), 2);
    }

    void deleteWhileOfflineAndDeleteProjects()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        const QString shop = createProject(m_http, m_server, m_account, QStringLiteral("Магазин"));
        const QString blog = createProject(m_http, m_server, m_account, QStringLiteral("Блог"));
        const QString doomed = createTask(m_http, m_server, m_account, blog, QStringLiteral("Удалить"));
        QVERIFY(runToEnd(projects->addProject(linked(QStringLiteral("shop"), shop, QStringLiteral("Магазин")))).ok());
        QVERIFY(runToEnd(projects->addProject(linked(QStringLiteral("blog"), blog, QStringLiteral("Блог")))).ok());
        // Linking a project selects it, so the single row is the task of "blog", linked last;
        // "shop" has none.
        QCOMPARE(projects->tasks()->rowCount(), 1);
        projects->openTask(doomed);
        QCOMPARE(projects->openedTaskId(), doomed);

        // No backend: removed here all the same, without a message.
        ApiClient::setDefaultOptionsForTests(options(QStringLiteral("http://127.0.0.1:9/api/v1")));
        // Cleared first, so that an empty error afterwards shows the offline deletion reported
        // nothing.
        m_home->setError(std::nullopt);
        QVERIFY(runToEnd(projects->deleteServerTask(doomed)).ok());
        // Restored as soon as the deletion has ended, because the project removals below must
        // reach the real server.
        ApiClient::setDefaultOptionsForTests(options(m_server.api()));
        QCOMPARE(projects->tasks()->rowCount(), 0);
        QVERIFY(!projects->openedTask());
        QCOMPARE(m_home->error(), QString());

        // Deleting an unselected project keeps the selection.
        QVERIFY(runToEnd(projects->removeProject(QStringLiteral("shop"))).ok());
        QCOMPARE(projects->selectedId(), QStringLiteral("blog"));
        QCOMPARE(projects->model()->rowCount(), 1);
        // Deleting the selected one selects the first left, or none.
        QVERIFY(runToEnd(projects->removeProject(QStringLiteral("blog"))).ok());
        QVERIFY(!projects->selected());
        QCOMPARE(projects->model()->rowCount(), 0);
        // The local list can't show whether the server deleted the project too; a 404 for its
        // tasks does.
        const Answer gone = m_http.call("GET", m_server.api() + QStringLiteral("/projects/%1/tasks").arg(blog),
                                        QByteArray(), m_account.access);
        QCOMPARE(gone.status, 404);
    }

    void linkAFolderThroughTheDialogForm()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        QTemporaryDir folders;
        QFile file(folders.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Earlier tests may have left projects on the shared server, so later counts are compared
        // with this number.
        const int before = serverProjectCount();

        // Nothing is sent for an empty field, a missing folder or a file.
        ProjectLinkForm form;
        form.setProjects(m_home->projects());
        for (const QString &refused :
             {QString(), QStringLiteral("   "), folders.filePath(QStringLiteral("missing")), file.fileName()}) {
            // The refusal is complete when create() returns: the error is set and the form isn't
            // busy, with no event loop turn between.
            form.create(QStringLiteral("Магазин"), refused);
            QCOMPARE(form.error(), ProjectLinkForm::kMissingFolderMessage);
            QVERIFY(!form.isBusy());
        }
        QCOMPARE(serverProjectCount(), before);
        QCOMPARE(projects->model()->rowCount(), 0);

        // A blank title takes the folder's name; the path is stored trimmed.
        QVERIFY(QDir(folders.path()).mkdir(QStringLiteral("Интернет магазин")));
        const QString folder = folders.filePath(QStringLiteral("Интернет магазин"));
        // Inside this function the spy's name hides the linked() helper above.
        QSignalSpy linked(&form, &ProjectLinkForm::linked);
        form.create(QStringLiteral("   "), QStringLiteral("  ") + folder + QStringLiteral("  "));
        QVERIFY(form.isBusy());
        QCOMPARE(form.error(), QString());
        QVERIFY(linked.wait(10000));
        // The busy flag may fall a little after the signal, so it is polled and not checked once.
        QTRY_VERIFY(!form.isBusy());
        QCOMPARE(serverProjectCount(), before + 1);
        const LocalProject added = projects->list().first();
        QCOMPARE(added.title, QStringLiteral("Интернет магазин"));
        QCOMPARE(added.path, folder);
        // The signal's first argument is the server's project id, not the local one.
        QCOMPARE(added.serverProjectId, linked.first().first().toString());
        QCOMPARE(projects->selectedId(), added.id);
        QVERIFY(!added.id.isEmpty());
        // The task fetch started by linking has to end while the real address is still set, before
        // the next step changes it.
        QTRY_VERIFY(!projects->isLoadingTasks());

        // Without a backend the dialog keeps its fields and says why in Russian.
        ApiClient::setDefaultOptionsForTests(options(QStringLiteral("http://127.0.0.1:9/api/v1")));
        form.create(QStringLiteral("Блог"), folder);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isBusy(), 10000);
        ApiClient::setDefaultOptionsForTests(options(m_server.api()));
        QVERIFY(!form.error().isEmpty());
        QCOMPARE(projects->model()->rowCount(), 1);
    }

    void runningRunsMarkTasksAndProjects()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        const QString shop = createProject(m_http, m_server, m_account, QStringLiteral("Магазин"));
        const QString taskId = createTask(m_http, m_server, m_account, shop, QStringLiteral("Корзина"));
        // An ended task: its screen starts no first turn of its own.
        m_server.admin({QStringLiteral("set-task-status"), QStringLiteral("--task"), taskId, QStringLiteral("--status"),
                        QStringLiteral("done")});
        QVERIFY(runToEnd(projects->addProject(linked(QStringLiteral("shop"), shop, QStringLiteral("Магазин")))).ok());
        QSignalSpy changed(projects, &Projects::runningChanged);

        // A run that cannot reach the backend waits for it, so it stays until stopped.
        ApiClient::setDefaultOptionsForTests(options(QStringLiteral("http://127.0.0.1:9/api/v1")));
        RunStart start;
        start.taskId = taskId;
        start.project = projects->list().first();
        start.prompt = QStringLiteral("Проверь корзину");
        start.runMode = QStringLiteral("chat");
        // The run may be destroyed once it is stopped. QPointer then becomes null, which is why
        // the check after the deletion accepts either a null pointer or a cancelled run.
        QPointer<LocalRun> run = m_home->runs()->start(start);
        QCOMPARE(projects->runningTaskIds(), QStringList{taskId});
        // These are server project ids: the variable shop holds one, while the local project's id
        // is the text "shop".
        QCOMPARE(projects->runningProjectIds(), QStringList{shop});
        QCOMPARE(projects->visibleTasks()->running(), 1);
        QVERIFY(changed.count() >= 1);
        // The lists the views show carry the marks as roles.
        const auto taskRunning = [projects] {
            return projects->tasks()->rowCount() == 1
                && projects->tasks()->index(0).data(TaskListModel::RunningRole).toBool();
        };
        const auto projectRunning = [projects] {
            return projects->model()->index(0).data(ProjectListModel::RunningRole).toBool();
        };
        // The id lists above are right as soon as start() returns, but the role in the model may
        // follow later, so it is polled.
        QTRY_VERIFY(taskRunning());
        QVERIFY(projectRunning());
        ApiClient::setDefaultOptionsForTests(options(m_server.api()));

        // Deleting the open task stops its run, drops the marks and its waiting messages.
        projects->openTask(taskId);
        m_home->runs()->messageQueue()->add(taskId, QStringLiteral("После удаления не уйдёт"));
        // deleteTask() returns before the deletion is done; the signal carries the task id and
        // marks the end, so the spy must exist before the call.
        QSignalSpy finished(projects, &Projects::taskDeletionFinished);
        projects->deleteTask(taskId);
        QVERIFY(finished.wait(10000));
        QVERIFY(!m_home->runs()->messageQueue()->hasMessages(taskId));
        QCOMPARE(finished.first().first().toString(), taskId);
        QVERIFY(!run || run->isCancelled());
        QCOMPARE(projects->runningTaskIds(), QStringList());
        QCOMPARE(projects->runningProjectIds(), QStringList());
        QTRY_VERIFY(!projectRunning());
        // The marks can vanish before the run has fully wound down. Waiting here keeps cleanup()
        // from destroying the home under a run that is still busy.
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->runs()->isBusy(), 20000);
    }

    void balanceFollowsTheWallet()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        const Answer wallet =
            m_http.call("GET", m_server.api() + QStringLiteral("/wallet"), QByteArray(), m_account.access);
        // The value is announced once, when it arrives; the flag of the read has its own signal.
        QSignalSpy values(m_home->balance(), &Balance::rubChanged);
        QSignalSpy loading(m_home->balance(), &Balance::loadingChanged);
        QVERIFY(!m_home->balance()->isKnown());
        QVERIFY(runToEnd(m_home->balance()->fetch()).ok());
        QVERIFY(m_home->balance()->isKnown());
        QVERIFY(!m_home->balance()->isLoading());
        QCOMPARE(values.count(), 1);
        // Two changes for one read: the flag goes on and then off again.
        QCOMPARE(loading.count(), 2);
        // The conversion drops any fraction, so a wallet of 12.7 would be compared as 12.
        QCOMPARE(m_home->balance()->rub(),
                 qint64(wallet.array().first().toObject().value(QStringLiteral("balance_rub")).toDouble()));
        QVERIFY(m_home->balance()->rub() > 0);
    }

    void eventCacheKeepsTheLastEighty()
    {
        Projects *projects = startHome();
        QVERIFY(projects);
        QList<ProcessEvent> events;
        for (int i = 0; i < 100; ++i) {
            // Each title is the event's own index, so the first title left shows how many were
            // cut.
            events.append(ProcessEvent(QStringLiteral("running"), QString::number(i)));
        }
        Runs *runs = m_home->runs();
        runs->resetEvents(QStringLiteral("t"), events);
        // Of 100 events the newest 80 stay: 100 - 80 = 20 are cut from the front, so the first one
        // left is "20".
        QCOMPARE(runs->taskEvents(QStringLiteral("t")).size(), 80);
        QCOMPARE(runs->taskEvents(QStringLiteral("t")).first().title, QStringLiteral("20"));
        // A blank task id is no key: nothing is kept under it, here or through addEvent() below.
        runs->resetEvents(QStringLiteral("  "), events);
        QVERIFY(runs->taskEvents(QStringLiteral("  ")).isEmpty());
        // A run's live events are appended and cut the same way.
        runs->addEvent(QStringLiteral("t"), ProcessEvent(QStringLiteral("running"), QStringLiteral("100")));
        // Added events are flushed before they are read. The 80 kept plus this one make 81, so the
        // oldest, "20", falls out and the list runs from "21" to "100".
        runs->flushEvents(QStringLiteral("t"));
        QCOMPARE(runs->taskEvents(QStringLiteral("t")).size(), 80);
        QCOMPARE(runs->taskEvents(QStringLiteral("t")).first().title, QStringLiteral("21"));
        QCOMPARE(runs->taskEvents(QStringLiteral("t")).last().title, QStringLiteral("100"));
        runs->addEvent(QStringLiteral(" "), events.first());
        runs->flushEvents(QStringLiteral(" "));
        QVERIFY(runs->taskEvents(QStringLiteral(" ")).isEmpty());
        // Resetting with an empty list clears what was cached for the task.
        runs->resetEvents(QStringLiteral("t"), {});
        QVERIFY(runs->taskEvents(QStringLiteral("t")).isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display and can't create
// windows.
QTEST_GUILESS_MAIN(TestProjects)
#include "test_projects.moc"
