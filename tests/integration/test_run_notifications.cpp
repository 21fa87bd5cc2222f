// When the home tells of a run's end, against the real orvane-devserver and
// the real orvane-cli: the outcome in words, only while the window is not
// active and the switch is on, never for a run the user stopped; opening
// the notification brings the task forward. The notifier here records
// what it is given (the D-Bus client has its own test).

#include "api/api_client.h"
#include "app/app_home.h"
#include "app/run_notifications.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/fast_api_options.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int kRunLimitMs = 120000;

class RecordingNotifier : public DesktopNotifier
{
public:
    struct Shown {
        QString summary;
        QString body;
        NotifiedTask task;
    };
    QList<Shown> shown;

    void notify(const QString &summary, const QString &body, const NotifiedTask &task) override
    {
        shown.append(Shown{summary, body, task});
    }
    void open(const NotifiedTask &task) { Q_EMIT activated(task); }
};

} // namespace

class TestRunNotifications : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QString m_previousDir;
    DevServer m_server;
    Http m_http;
    Account m_account;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<AppHome> m_home;
    RecordingNotifier *m_notifier = nullptr;
    bool m_windowActive = false;
    int m_raised = 0;
    int m_folders = 0;

    // A signed-in home with a data directory of its own (or `dir` again: a restart).
    AppHome *startHome(const QString &dir = {})
    {
        m_home.reset();
        QString path = dir;
        if (path.isEmpty()) {
            m_data = std::make_unique<QTemporaryDir>();
            path = m_data->path();
        }
        m_home = std::make_unique<AppHome>(
            [path] { return LocalStore::openIn(path, std::make_unique<MemorySecretStore>()); });
        QSignalSpy loaded(m_home.get(), &AppHome::loaded);
        m_home->start();
        if (loaded.count() == 0 && !loaded.wait(5000)) {
            return nullptr;
        }
        if (!m_home->session()->hasUsableToken()) {
            m_home->session()->restore(m_account.access, m_account.refresh, m_account.email);
        }
        auto notifier = std::make_unique<RecordingNotifier>();
        m_notifier = notifier.get();
        RunNotifications *notifications = m_home->runNotifications();
        notifications->setNotifier(std::move(notifier));
        notifications->setWindow({[this] { return m_windowActive; }, [this] { ++m_raised; }});
        return m_home.get();
    }

    // A server project linked to a new folder, its task list cached.
    LocalProject link(const QString &title)
    {
        LocalProject project;
        project.serverProjectId = createProject(m_http, m_server, m_account, title);
        project.id = QStringLiteral("local-%1").arg(++m_folders);
        project.title = title;
        project.path = m_work.filePath(QStringLiteral("folder-%1").arg(m_folders));
        QDir().mkpath(project.path);
        QFile readme(project.path + QStringLiteral("/README.md"));
        if (readme.open(QIODevice::WriteOnly)) {
            readme.write("# " + title.toUtf8() + "\n");
        }
        runToEnd(m_home->projects()->addProject(project));
        // Linking asks the queue at once; that claim ends before the test's own work.
        QDeadlineTimer deadline(10000);
        while (m_home->desktopQueue()->isClaiming() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        return project;
    }

    QString addTask(const LocalProject &project, const QString &title)
    {
        const QString id = createTask(m_http, m_server, m_account, project.serverProjectId, title);
        runToEnd(m_home->projects()->loadServerTasks(project.serverProjectId));
        return id;
    }

    // A run without a screen, as a schedule or the queue starts one: a
    // dropped connection ends it.
    LocalRun *startRun(const LocalProject &project, const QString &taskId, const QString &prompt)
    {
        RunStart start;
        start.origin = RunOrigin::Schedule;
        start.taskId = taskId;
        start.project = project;
        start.prompt = prompt;
        start.runMode = QStringLiteral("chat");
        start.title = QStringLiteral("Чат Orvane: ") + taskId;
        start.continueAfterDrop = false;
        return m_home->runs()->start(std::move(start));
    }

    bool waitForIdle()
    {
        QDeadlineTimer deadline(kRunLimitMs);
        while (m_home->runs()->isBusy() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
        return !m_home->runs()->isBusy();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("vendor/orvane-cli")));
        QVERIFY(QFile::link(QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"),
                            m_work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli"))));
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_server.api()));
        Timings fast;
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        fast.reconnectProbe = std::chrono::milliseconds(10);
        Timings::setForTests(fast);
        m_account = registerUser(m_http, m_server, QStringLiteral("notify@example.org"));
        QVERIFY(!m_account.access.isEmpty());
    }

    void init()
    {
        m_windowActive = false;
        m_raised = 0;
    }

    void cleanup()
    {
        if (m_home) {
            runToEnd(m_home->stopRuns(std::chrono::seconds(20)));
        }
        m_home.reset();
    }

    void cleanupTestCase()
    {
        Timings::setForTests(std::nullopt);
        ApiClient::setDefaultOptionsForTests(std::nullopt);
        QDir::setCurrent(m_previousDir);
    }

    // The task's title and how the run ended, with what opens the task.
    void runEndIsTold_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("body");
        QTest::newRow("completed") << QStringLiteral("Что в папке?") << QStringLiteral("Orvane завершил работу");
        QTest::newRow("failed") << QStringLiteral("Сделай [fail:429]") << QStringLiteral("Orvane завершился с ошибкой");
        QTest::newRow("waiting for the connection")
            << QStringLiteral("Сделай [fail:drop]")
            << QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления.");
    }

    void runEndIsTold()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, body);
        QVERIFY(startHome());
        const LocalProject project = link(QStringLiteral("Магазин"));
        const QString title = QStringLiteral("Оплата <картой> & доставка");
        const QString taskId = addTask(project, title);
        startRun(project, taskId, prompt);
        QVERIFY(waitForIdle());
        QCOMPARE(m_notifier->shown.size(), 1);
        QCOMPARE(m_notifier->shown.at(0).summary, title);
        QCOMPARE(m_notifier->shown.at(0).body, body);
        QCOMPARE(m_notifier->shown.at(0).task, (NotifiedTask{project.serverProjectId, taskId}));
        QCOMPARE(m_raised, 0);
    }

    // Nothing is told while the window is active, with the switch off, or
    // for a run the user stopped.
    void runEndIsNotTold_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("window active") << true << true << false;
        QTest::newRow("switched off") << false << false << false;
        QTest::newRow("stopped") << false << true << true;
    }

    void runEndIsNotTold()
    {
        QFETCH(bool, windowActive);
        QFETCH(bool, switchedOn);
        QFETCH(bool, stopped);
        QVERIFY(startHome());
        m_windowActive = windowActive;
        m_home->runNotifications()->setEnabled(switchedOn);
        const LocalProject project = link(QStringLiteral("Склад"));
        const QString taskId = addTask(project, QStringLiteral("Остатки"));
        LocalRun *run = startRun(project, taskId, QStringLiteral("Что в папке?"));
        if (stopped) {
            run->cancel();
        }
        QVERIFY(waitForIdle());
        QCOMPARE(m_notifier->shown.size(), 0);
    }

    // Opening a notification brings the window forward and opens the task,
    // in another project too, and one the cached list does not hold yet.
    void openingShowsTheTask()
    {
        QVERIFY(startHome());
        Projects *projects = m_home->projects();
        const LocalProject shop = link(QStringLiteral("Магазин"));
        const QString payment = addTask(shop, QStringLiteral("Оплата"));
        const LocalProject blog = link(QStringLiteral("Блог"));
        QCOMPARE(projects->selectedId(), blog.id);

        m_notifier->open({shop.serverProjectId, payment});
        QCOMPARE(m_raised, 1);
        QCOMPARE(projects->selectedId(), shop.id);
        QCOMPARE(projects->openedTaskId(), payment);

        // Made on the server since the list was read (a queued run's task).
        const QString fresh = createTask(m_http, m_server, m_account, blog.serverProjectId, QStringLiteral("Новая"));
        m_notifier->open({blog.serverProjectId, fresh});
        QCOMPARE(m_raised, 2);
        QCOMPARE(projects->selectedId(), blog.id);
        QTRY_COMPARE(projects->openedTaskId(), fresh);

        // A project no longer linked: only the window comes forward.
        m_notifier->open({QStringLiteral("gone"), QStringLiteral("t-gone")});
        QCOMPARE(m_raised, 3);
        QCOMPARE(projects->selectedId(), blog.id);
        QCOMPARE(projects->openedTaskId(), fresh);
    }

    // The switch is saved with the state and read back after a restart.
    void switchIsSaved()
    {
        QVERIFY(startHome());
        RunNotifications *notifications = m_home->runNotifications();
        QVERIFY(notifications->isEnabled());
        QSignalSpy saved(m_home.get(), &AppHome::saved);
        QSignalSpy changed(notifications, &RunNotifications::enabledChanged);
        notifications->setEnabled(false);
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 5000);
        const QString dir = m_data->path();
        QFile file(dir + QStringLiteral("/state.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"run_notifications\": false"));
        file.close();

        QVERIFY(startHome(dir));
        QVERIFY(!m_home->runNotifications()->isEnabled());
        QSignalSpy savedAgain(m_home.get(), &AppHome::saved);
        m_home->runNotifications()->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(!savedAgain.isEmpty(), 5000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("run_notifications"));
    }
};

QTEST_GUILESS_MAIN(TestRunNotifications)
#include "test_run_notifications.moc"
