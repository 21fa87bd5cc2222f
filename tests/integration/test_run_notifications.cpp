// When the home tells of a run's end, against the real orvane-devserver and
// the real orvane-cli: the outcome in words, only while the window is not
// active and the switch is on, never for a run the user stopped; opening
// the notification brings the task forward. The notifier here records
// what it is given (the D-Bus client has its own test).

#include "api/api_client.h"
#include "app/home/app_home.h"
#include "app/platform/run_notifications.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/fast_api_options.h"
#include "../support/task_runner.h"
#include "signed_in_home.h"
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
    SignedInHome m_env;
    RecordingNotifier *m_notifier = nullptr;
    bool m_windowActive = false;
    int m_raised = 0;

    // A signed-in home with a data directory of its own (or `dir` again: a restart).
    AppHome *startHome(const QString &dir = {})
    {
        if (!m_env.start(dir)) {
            return nullptr;
        }
        auto notifier = std::make_unique<RecordingNotifier>();
        m_notifier = notifier.get();
        RunNotifications *notifications = m_env.home->runNotifications();
        notifications->setNotifier(std::move(notifier));
        notifications->setWindow({[this] { return m_windowActive; }, [this] { ++m_raised; }});
        return m_env.home.get();
    }

    QString addTask(const LocalProject &project, const QString &title)
    {
        const QString id = createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, title);
        runToEnd(m_env.home->projects()->loadServerTasks(project.serverProjectId));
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
        return m_env.home->runs()->start(std::move(start));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_env.setUp(QStringLiteral("notify@example.org")), m_env.server.lastOutput.constData());
        Timings fast;
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        fast.reconnectProbe = std::chrono::milliseconds(10);
        Timings::setForTests(fast);
    }

    void init()
    {
        m_windowActive = false;
        m_raised = 0;
    }

    void cleanup() { m_env.stop(); }

    void cleanupTestCase() { m_env.tearDown(); }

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
        const LocalProject project = m_env.link(QStringLiteral("Магазин"));
        const QString title = QStringLiteral("Оплата <картой> & доставка");
        const QString taskId = addTask(project, title);
        startRun(project, taskId, prompt);
        QVERIFY(m_env.waitForIdle());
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
        m_env.home->runNotifications()->setEnabled(switchedOn);
        const LocalProject project = m_env.link(QStringLiteral("Склад"));
        const QString taskId = addTask(project, QStringLiteral("Остатки"));
        LocalRun *run = startRun(project, taskId, QStringLiteral("Что в папке?"));
        if (stopped) {
            run->cancel();
        }
        QVERIFY(m_env.waitForIdle());
        QCOMPARE(m_notifier->shown.size(), 0);
    }

    // Opening a notification brings the window forward and opens the task,
    // in another project too, and one the cached list does not hold yet.
    void openingShowsTheTask()
    {
        QVERIFY(startHome());
        Projects *projects = m_env.home->projects();
        const LocalProject shop = m_env.link(QStringLiteral("Магазин"));
        const QString payment = addTask(shop, QStringLiteral("Оплата"));
        const LocalProject blog = m_env.link(QStringLiteral("Блог"));
        QCOMPARE(projects->selectedId(), blog.id);

        m_notifier->open({shop.serverProjectId, payment});
        QCOMPARE(m_raised, 1);
        QCOMPARE(projects->selectedId(), shop.id);
        QCOMPARE(projects->openedTaskId(), payment);

        // Made on the server since the list was read (a queued run's task).
        const QString fresh =
            createTask(m_env.http, m_env.server, m_env.account, blog.serverProjectId, QStringLiteral("Новая"));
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
        RunNotifications *notifications = m_env.home->runNotifications();
        QVERIFY(notifications->isEnabled());
        QSignalSpy saved(m_env.home.get(), &AppHome::saved);
        QSignalSpy changed(notifications, &RunNotifications::enabledChanged);
        notifications->setEnabled(false);
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 5000);
        const QString dir = m_env.data->path();
        QFile file(dir + QStringLiteral("/state.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"run_notifications\": false"));
        file.close();

        QVERIFY(startHome(dir));
        QVERIFY(!m_env.home->runNotifications()->isEnabled());
        QSignalSpy savedAgain(m_env.home.get(), &AppHome::saved);
        m_env.home->runNotifications()->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(!savedAgain.isEmpty(), 5000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("run_notifications"));
    }
};

QTEST_GUILESS_MAIN(TestRunNotifications)
#include "test_run_notifications.moc"
