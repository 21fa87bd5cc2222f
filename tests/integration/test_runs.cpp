// Runs without a screen, against the real orvane-devserver and the real
// orvane-cli: queued runs claimed by the home and taken over by a screen.
// Faults the real server cannot make (a 503 while creating, a claim for a
// folder not linked here) come from a scripted server.

#include "api/api_client.h"
#include "app/home/app_home.h"
#include "core/local_store.h"
#include "core/secret_store.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/fast_api_options.h"
#include "../support/scripted_http_server.h"
#include "../support/task_runner.h"
#include "signed_in_home.h"
#include "test_devserver_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int kRunLimitMs = 120000;

bool hasEvent(const QList<ProcessEvent> &events, const QString &title)
{
    return std::any_of(events.cbegin(), events.cend(), [&](const ProcessEvent &event) { return event.title == title; });
}

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private:
    SignedInHome m_env;
    QDateTime m_now;

    QString enqueue(const QString &projectId, const QString &taskId, const QString &prompt)
    {
        const QJsonDocument run =
            m_env.server.admin({QStringLiteral("enqueue-run"), QStringLiteral("--email"), m_env.account.email,
                                QStringLiteral("--project"), projectId, QStringLiteral("--prompt"), prompt,
                                QStringLiteral("--task"), taskId, QStringLiteral("--mode"), QStringLiteral("chat")});
        QJsonObject object = run.object();
        if (object.contains(QStringLiteral("run"))) {
            object = object.value(QStringLiteral("run")).toObject();
        }
        return object.value(QStringLiteral("id")).toString();
    }

    int assistantMessages(const QString &taskId)
    {
        const Answer answer =
            m_env.http.call("GET", m_env.server.api() + QStringLiteral("/tasks/%1/messages").arg(taskId), QByteArray(),
                            m_env.account.access);
        const QJsonArray list =
            answer.json.isArray() ? answer.array() : answer.object().value(QStringLiteral("messages")).toArray();
        return int(std::count_if(list.cbegin(), list.cend(), [](const QJsonValue &value) {
            return value.toObject().value(QStringLiteral("role")).toString() == QLatin1String("assistant");
        }));
    }

    qint64 balance()
    {
        const Answer answer =
            m_env.http.call("GET", m_env.server.api() + QStringLiteral("/wallet"), QByteArray(), m_env.account.access);
        return answer.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger();
    }

    // The schedules' clock stands still at `at` (now when not given).
    QDateTime stopClock(const QDateTime &at = {})
    {
        m_now = at.isValid() ? at : QDateTime::currentDateTime();
        m_env.home->schedules()->setClock([this] { return m_now; });
        return m_now;
    }

    static LocalTaskSchedule schedule(const QString &id, const QString &projectId, const QString &taskId,
                                      const QString &kind, const QDateTime &at, const QString &prompt)
    {
        LocalTaskSchedule s;
        s.id = id;
        s.projectId = projectId;
        s.taskId = taskId;
        s.title = QStringLiteral("Ночная сборка");
        s.prompt = prompt;
        s.scheduleKind = kind;
        s.nextRunAt = Timestamp::fromDateTime(at);
        return s;
    }

    const LocalTaskSchedule *find(const QString &id) const
    {
        for (const LocalTaskSchedule &s : m_env.home->schedules()->list()) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A slow model answer lasts until the test stops the run.
        QVERIFY2(m_env.setUp(QStringLiteral("runs@example.org"),
                             {QStringLiteral("--proxy-slow-ms"), QStringLiteral("600000")}),
                 m_env.server.lastOutput.constData());
        Timings fast;
        // The polls are driven by the tests.
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        fast.reconnectProbe = std::chrono::milliseconds(10);
        fast.cancelGracePeriod = std::chrono::milliseconds(2000);
        Timings::setForTests(fast);
    }

    void cleanup()
    {
        m_env.stop();
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_env.server.api()));
    }

    void cleanupTestCase() { m_env.tearDown(); }

    // A run queued on the backend runs here with no screen: the desktop
    // registers first, the run is completed, its events are cached for the
    // task, the answer is stored and paid for; a claim waits while any run goes on.
    void queuedRunIsClaimedAndRunWithoutAScreen()
    {
        QVERIFY(m_env.start());
        DesktopQueue *queue = m_env.home->desktopQueue();
        // Nothing is linked: nothing is asked.
        runToEnd(queue->claimNext());
        QCOMPARE(queue->claimRequests(), 0);

        const LocalProject project = m_env.link(QStringLiteral("Очередь"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Из очереди"));
        const qint64 before = balance();
        const QString runId = enqueue(project.serverProjectId, taskId, QStringLiteral("Что в папке?"));
        QVERIFY(!runId.isEmpty());

        QSignalSpy started(m_env.home->runs(), &Runs::runStarted);
        runToEnd(queue->claimNext());
        QVERIFY(m_env.home->desktopAgent()->id() && !m_env.home->desktopAgent()->id()->isEmpty());
        QVERIFY(m_env.home->desktopAgent()->name()->startsWith(kDesktopAgentLabel));
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
        QCOMPARE(m_env.home->projects()->runningTaskIds(), QStringList{taskId});

        // A second queued run waits while this one goes on.
        const QString second = enqueue(project.serverProjectId, taskId, QStringLiteral("И ещё раз"));
        const int asked = queue->claimRequests();
        runToEnd(queue->claimNext());
        QCOMPARE(queue->claimRequests(), asked);

        QVERIFY(m_env.waitForIdle());
        const QJsonObject run = m_env.serverRun(project.serverProjectId, runId);
        QCOMPARE(run.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        QCOMPARE(assistantMessages(taskId), 1);
        QVERIFY(hasEvent(m_env.home->runs()->taskEvents(taskId), QStringLiteral("Orvane завершил работу")));
        QTRY_VERIFY_WITH_TIMEOUT(balance() < before, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_env.home->balance()->rub(), balance(), 10000);

        // Once idle, the next poll takes the second one.
        runToEnd(queue->claimNext());
        QCOMPARE(queue->claimRequests(), asked + 1);
        QVERIFY(m_env.waitForIdle());
        QCOMPARE(m_env.serverRun(project.serverProjectId, second).value(QStringLiteral("status")).toString(),
                 QStringLiteral("completed"));
    }

    // The end of a run reads its project's tasks and the balance again,
    // whoever started it: here a screen's run whose screen was never opened.
    void everyRunsEndReloadsItsProjectAndTheBalance()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Перечитать"));
        // Made on the server after linking: only a reload brings it into the cached list.
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("С экрана"));
        const auto cached = [&] {
            for (const ServerTask &task : m_env.home->projects()->tasksByProject().value(project.serverProjectId)) {
                if (task.id == taskId) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(!cached());
        const qint64 before = balance();

        RunStart start;
        start.origin = RunOrigin::Screen;
        start.taskId = taskId;
        start.project = project;
        start.prompt = QStringLiteral("Что в папке?");
        start.title = QStringLiteral("С экрана");
        QSignalSpy finished(m_env.home->runs(), &Runs::runFinished);
        QVERIFY(m_env.home->runs()->start(std::move(start)));
        QVERIFY(m_env.waitForIdle());
        QCOMPARE(finished.count(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(cached(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(balance() < before, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_env.home->balance()->rub(), balance(), 10000);
    }

    // A screen opened during a queued run, and opened again, takes it over
    // and shows its end.
    void screenOpenedDuringAQueuedRunShowsItsEnd()
    {
        QVERIFY(m_env.start());
        const QString serverId = createProject(m_env.http, m_env.server, m_env.account, QStringLiteral("Экран"));
        const QString taskId = createTask(m_env.http, m_env.server, m_env.account, serverId, QStringLiteral("Долгая"));
        m_env.link(QStringLiteral("Экран"), serverId);
        // Stored ids are compared trimmed.
        QCOMPARE(m_env.home->projects()->projectForServerId(QStringLiteral(" ") + serverId + u' ')->serverProjectId,
                 serverId);
        const QString runId = enqueue(serverId, taskId, QStringLiteral("Подумай подольше [fail:slow]"));

        runToEnd(m_env.home->desktopQueue()->claimNext());
        QTRY_VERIFY_WITH_TIMEOUT(m_env.home->runs()->run(taskId), 10000);
        LocalRun *run = m_env.home->runs()->run(taskId);
        QTRY_VERIFY_WITH_TIMEOUT(run->phase() == LocalRun::Phase::Running, kRunLimitMs);

        m_env.home->projects()->openTask(taskId);
        TaskDetailViewState *screen = m_env.home->projects()->taskScreen();
        QVERIFY(screen);
        QVERIFY(screen->isRunning());
        QCOMPARE(screen->watchedRun(), run);
        QSignalSpy finished(screen, &TaskDetailViewState::runFinished);

        // Left and opened again: the screen takes it over again.
        m_env.home->projects()->closeTask();
        QVERIFY(!screen->isRunning());
        QVERIFY(!screen->watchedRun());
        m_env.home->projects()->openTask(taskId);
        QCOMPARE(m_env.home->projects()->taskScreen(), screen);
        QCOMPARE(screen->taskId(), taskId);
        QVERIFY(screen->isRunning());
        QCOMPARE(screen->watchedRun(), run);
        QSignalSpy reopenedFinished(screen, &TaskDetailViewState::runFinished);
        // The engine is stopped from elsewhere (as the queue's owner would):
        // the screen sees the end, not a run that goes on for ever.
        run->cancel();
        QVERIFY(reopenedFinished.wait(kRunLimitMs));
        QVERIFY(!screen->isRunning());
        QVERIFY(screen->isComposerEnabled());
        QCOMPARE(m_env.serverRun(serverId, runId).value(QStringLiteral("status")).toString(),
                 QStringLiteral("canceled"));
    }

    // A claim for a folder not linked here is completed as failed, so its
    // reserve is not held for ever.
    void unlinkedClaimIsCompletedAsFailed()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Здесь"));
        ScriptedHttpServer fake;
        QVERIFY(fake.isListening());
        ApiClient::setDefaultOptionsForTests(fastApiOptions(fake.baseUrl()));
        fake.enqueue(ScriptedReply::json(
            200,
            "{\"run\":{\"project_id\":\"elsewhere\",\"prompt\":\"Сделай\",\"task_id\":\"t9\", "
            "\"run_id\":\"run-9\",\"proxy_token\":\"p\",\"proxy_base_url\":\"http://127.0.0.1:9/v1\"}}"));
        fake.setFallback(ScriptedReply::json(200, "{}"));
        runToEnd(m_env.home->desktopQueue()->claimNext());
        QVERIFY(!m_env.home->runs()->isBusy());
        // The desktop registered when the folder was linked: the claim comes first.
        QCOMPARE(fake.requests().size(), 2);
        QCOMPARE(fake.requests().at(0).path, QByteArray("/desktop/local-runs/claim"));
        QVERIFY(fake.requests().at(0).body.contains(project.serverProjectId.toUtf8()));
        const ScriptedRequest &complete = fake.requests().at(1);
        QCOMPARE(complete.path, QByteArray("/projects/elsewhere/local-runs/run-9"));
        const QJsonObject body = QJsonDocument::fromJson(complete.body).object();
        QCOMPARE(body.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    }

    // A 503 while the run is created is a dropped connection: the road
    // waits for the backend and continues instead of ending the run.
    void unavailableBackendWhileCreatingTakesTheReconnectRoad()
    {
        ScriptedHttpServer fake;
        QVERIFY(fake.isListening());
        for (int i = 0; i < 5; ++i) {
            fake.enqueue(ScriptedReply::json(503, "{\"detail\":\"Service Unavailable\"}"));
        }
        fake.setFallback(ScriptedReply::json(200, "{\"id\":\"u1\",\"email\":\"a@b.c\"}"));
        RunServices services;
        const QString base = fake.baseUrl();
        services.api = [base] {
            return std::make_shared<ApiClient>(QStringLiteral("t"), QStringLiteral("r"), ApiClient::SessionRefreshed(),
                                               fastApiOptions(base));
        };
        Runs runs(services);
        RunStart start;
        start.taskId = QStringLiteral("t1");
        start.project.serverProjectId = QStringLiteral("p1");
        start.project.path = m_env.work.path();
        start.prompt = QStringLiteral("Сделай");
        start.runMode = QStringLiteral("chat");
        QPointer<LocalRun> run = runs.start(start);
        QList<ProcessEvent> seen;
        connect(run.data(), &LocalRun::eventArrived, this, [&](const ProcessEvent &event) {
            seen << event;
            if (event.title == QLatin1String("Соединение восстановлено")) {
                run->cancel();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), 20000);
        QVERIFY(hasEvent(seen, QStringLiteral("Жду восстановления соединения")));
        QVERIFY(hasEvent(seen, QStringLiteral("Соединение восстановлено")));
    }
    // A daily schedule three days late runs once (a chat task's plan cannot
    // be approved: the run goes on) and moves to its first time not before
    // the run's end; the next poll does not run it again.
    void lateDailyScheduleRunsOnceAndMovesOn()
    {
        QVERIFY(m_env.start());
        const QDateTime now = stopClock();
        const LocalProject project = m_env.link(QStringLiteral("Расписание"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Сборка"));
        runToEnd(m_env.home->schedules()->add(schedule(QStringLiteral("daily"), project.serverProjectId, taskId,
                                                       QStringLiteral("daily"), now.addDays(-3).addSecs(60),
                                                       QStringLiteral("Что в папке?"))));

        QSignalSpy finished(m_env.home->schedules(), &Schedules::scheduleFinished);
        m_env.home->schedules()->processDue();
        QVERIFY(m_env.home->schedules()->isRunning(QStringLiteral("daily")));
        QVERIFY(finished.wait(kRunLimitMs));

        const QList<QJsonObject> runs = m_env.serverRuns(project.serverProjectId, taskId);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        QCOMPARE(runs.at(0).value(QStringLiteral("task_run_mode")).toString(), QStringLiteral("development"));
        QCOMPARE(runs.at(0).value(QStringLiteral("reserve_amount_rub")).toInteger(), 25000);
        const LocalTaskSchedule *moved = find(QStringLiteral("daily"));
        QVERIFY(moved && moved->enabled && moved->lastRunAt);
        QCOMPARE(moved->lastRunAt->dateTime(), now);
        QCOMPARE(moved->nextRunAt.dateTime(), now.addSecs(60));

        m_env.home->schedules()->processDue();
        QVERIFY(!m_env.home->runs()->isBusy());
        QCOMPARE(m_env.serverRuns(project.serverProjectId, taskId).size(), 1);
    }

    // A schedule of a project not linked here moves on without a run: a
    // daily one to its next day, a single one is switched off.
    void unlinkedProjectsScheduleMovesOnWithoutARun()
    {
        QVERIFY(m_env.start());
        const QDateTime now = stopClock();
        m_env.link(QStringLiteral("Другой"));
        const QDateTime due = now.addSecs(-30);
        runToEnd(m_env.home->schedules()->add(schedule(QStringLiteral("daily"), QStringLiteral("nowhere"),
                                                       QStringLiteral("t-daily"), QStringLiteral("daily"), due,
                                                       QStringLiteral("Сделай"))));
        runToEnd(m_env.home->schedules()->add(schedule(QStringLiteral("once"), QStringLiteral("nowhere"),
                                                       QStringLiteral("t-once"), QStringLiteral("once"), due,
                                                       QStringLiteral("Сделай"))));
        QSignalSpy finished(m_env.home->schedules(), &Schedules::scheduleFinished);
        QSignalSpy started(m_env.home->runs(), &Runs::runStarted);
        m_env.home->schedules()->processDue();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(started.count(), 0);
        QCOMPARE(find(QStringLiteral("daily"))->nextRunAt.dateTime(), due.addDays(1));
        QVERIFY(find(QStringLiteral("daily"))->enabled);
        QVERIFY(!find(QStringLiteral("once"))->enabled);
    }

    // Two due schedules of different projects run side by side; a third of a
    // task that is already running waits for the next poll.
    void dueSchedulesShareNoTaskAndNoFolder()
    {
        QVERIFY(m_env.start());
        const QDateTime now = stopClock();
        const LocalProject first = m_env.link(QStringLiteral("Первый"));
        const LocalProject second = m_env.link(QStringLiteral("Второй"));
        const QString firstTask =
            createTask(m_env.http, m_env.server, m_env.account, first.serverProjectId, QStringLiteral("А"));
        const QString secondTask =
            createTask(m_env.http, m_env.server, m_env.account, second.serverProjectId, QStringLiteral("Б"));
        const QDateTime due = now.addSecs(-5);
        const QString slow = QStringLiteral("Подумай подольше [fail:slow]");
        runToEnd(m_env.home->schedules()->add(
            schedule(QStringLiteral("a"), first.serverProjectId, firstTask, QStringLiteral("daily"), due, slow)));
        runToEnd(m_env.home->schedules()->add(
            schedule(QStringLiteral("b"), second.serverProjectId, secondTask, QStringLiteral("daily"), due, slow)));
        runToEnd(m_env.home->schedules()->add(schedule(QStringLiteral("a-again"), first.serverProjectId, firstTask,
                                                       QStringLiteral("once"), due, QStringLiteral("Что в папке?"))));

        QSignalSpy finished(m_env.home->schedules(), &Schedules::scheduleFinished);
        m_env.home->schedules()->processDue();
        QVERIFY(m_env.home->schedules()->isRunning(QStringLiteral("a")));
        QVERIFY(m_env.home->schedules()->isRunning(QStringLiteral("b")));
        QVERIFY(!m_env.home->schedules()->isRunning(QStringLiteral("a-again")));
        QTRY_VERIFY_WITH_TIMEOUT(m_env.home->runs()->run(firstTask) && m_env.home->runs()->run(secondTask)
                                     && m_env.home->runs()->run(firstTask)->phase() == LocalRun::Phase::Running
                                     && m_env.home->runs()->run(secondTask)->phase() == LocalRun::Phase::Running,
                                 kRunLimitMs);

        // The first task's run ends: the waiting schedule runs at the next poll.
        m_env.home->runs()->run(firstTask)->cancel();
        // Ended means out of the home's runs too (the run leaves once its closing work is done).
        QTRY_VERIFY_WITH_TIMEOUT(!m_env.home->schedules()->isRunning(QStringLiteral("a"))
                                     && !m_env.home->runs()->run(firstTask),
                                 kRunLimitMs);
        m_env.home->schedules()->processDue();
        QVERIFY(m_env.home->schedules()->isRunning(QStringLiteral("a-again")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_env.home->schedules()->isRunning(QStringLiteral("a-again")), kRunLimitMs);
        QVERIFY(!find(QStringLiteral("a-again"))->enabled);
        QVERIFY(m_env.home->schedules()->isRunning(QStringLiteral("b")));
        const QList<QJsonObject> runs = m_env.serverRuns(first.serverProjectId, firstTask);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    }

    // What the list holds at the end of a run wins over the copy taken at its
    // start: a schedule switched off during its run stays off, one deleted
    // during its run does not come back, in the list or in the saved state.
    void scheduleChangedDuringItsRunKeepsTheChange()
    {
        QVERIFY(m_env.start());
        const QDateTime now = stopClock();
        const LocalProject first = m_env.link(QStringLiteral("Выключено"));
        const LocalProject second = m_env.link(QStringLiteral("Удалено"));
        const QString firstTask =
            createTask(m_env.http, m_env.server, m_env.account, first.serverProjectId, QStringLiteral("Выкл"));
        const QString secondTask =
            createTask(m_env.http, m_env.server, m_env.account, second.serverProjectId, QStringLiteral("Удал"));
        const QDateTime due = now.addSecs(-5);
        const QString slow = QStringLiteral("Подумай подольше [fail:slow]");
        Schedules *schedules = m_env.home->schedules();
        runToEnd(schedules->add(
            schedule(QStringLiteral("off"), first.serverProjectId, firstTask, QStringLiteral("daily"), due, slow)));
        runToEnd(schedules->add(
            schedule(QStringLiteral("gone"), second.serverProjectId, secondTask, QStringLiteral("weekly"), due, slow)));

        QSignalSpy finished(schedules, &Schedules::scheduleFinished);
        schedules->processDue();
        QTRY_VERIFY_WITH_TIMEOUT(m_env.home->runs()->run(firstTask) && m_env.home->runs()->run(secondTask)
                                     && m_env.home->runs()->run(firstTask)->phase() == LocalRun::Phase::Running
                                     && m_env.home->runs()->run(secondTask)->phase() == LocalRun::Phase::Running,
                                 kRunLimitMs);
        schedules->setEnabled(QStringLiteral("off"), false);
        schedules->remove(QStringLiteral("gone"));
        m_env.home->runs()->run(firstTask)->cancel();
        m_env.home->runs()->run(secondTask)->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kRunLimitMs);

        QCOMPARE(schedules->count(), 1);
        const LocalTaskSchedule *off = find(QStringLiteral("off"));
        QVERIFY(off);
        QVERIFY(!off->enabled);
        QVERIFY(off->lastRunAt);
        QCOMPARE(off->nextRunAt.dateTime(), due.addDays(1));
        QVERIFY(!find(QStringLiteral("gone")));

        // What the next start reads.
        const auto savedOnlyTheSwitchedOff = [&] {
            QFile file(QDir(m_env.data->path()).filePath(QStringLiteral("state.json")));
            if (!file.open(QIODevice::ReadOnly)) {
                return false;
            }
            const QJsonArray saved =
                QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("local_schedules")).toArray();
            return saved.size() == 1
                && saved.at(0).toObject().value(QStringLiteral("id")).toString() == QLatin1String("off")
                && !saved.at(0).toObject().value(QStringLiteral("enabled")).toBool(true);
        };
        QTRY_VERIFY_WITH_TIMEOUT(savedOnlyTheSwitchedOff(), 10000);
        schedules->processDue();
        QVERIFY(!m_env.home->runs()->isBusy());
    }

    // Closing the window during a once-only ("monthly" runs once) schedule's
    // run: the backend run ends canceled with its reserve back, and a start
    // from the state saved during the run does not run it again.
    void closingDuringAScheduledRunCancelsItAndARestartDoesNotRepeatIt()
    {
        QVERIFY(m_env.start());
        const QDateTime now = stopClock();
        const LocalProject project = m_env.link(QStringLiteral("Закрытие"));
        const QString taskId =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Раз"));
        runToEnd(m_env.home->schedules()->add(schedule(QStringLiteral("monthly"), project.serverProjectId, taskId,
                                                       QStringLiteral("monthly"), now.addSecs(-1),
                                                       QStringLiteral("Подумай подольше [fail:slow]"))));
        const qint64 before = balance();
        m_env.home->schedules()->processDue();
        QTRY_VERIFY_WITH_TIMEOUT(m_env.home->runs()->run(taskId)
                                     && m_env.home->runs()->run(taskId)->phase() == LocalRun::Phase::Running,
                                 kRunLimitMs);
        QVERIFY(balance() < before);

        // What a crash now would leave on disk.
        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        for (const QFileInfo &file : QDir(m_env.data->path()).entryInfoList(QDir::Files)) {
            QVERIFY(QFile::copy(file.filePath(), copy.filePath(file.fileName())));
        }

        const QList<QJsonObject> started = m_env.serverRuns(project.serverProjectId, taskId);
        QCOMPARE(started.size(), 1);
        const QString runId = started.at(0).value(QStringLiteral("id")).toString();
        runToEnd(m_env.home->stopRuns(Timings::current().closeRunsLimit));
        QVERIFY(!m_env.home->runs()->isBusy());
        const QJsonObject ended = m_env.serverRun(project.serverProjectId, runId);
        QCOMPARE(ended.value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
        // The reserve is back; only what the model had already read (when the engine's request got in before the
        // stop) is paid for.
        QCOMPARE(balance(), before - ended.value(QStringLiteral("cost_rub")).toInteger());

        QVERIFY(m_env.start(copy.path()));
        stopClock(now);
        const LocalTaskSchedule *restored = find(QStringLiteral("monthly"));
        QVERIFY(restored);
        QVERIFY(!restored->enabled);
        m_env.home->schedules()->processDue();
        QVERIFY(!m_env.home->runs()->isBusy());
        QCOMPARE(m_env.serverRuns(project.serverProjectId, taskId).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRuns)
#include "test_runs.moc"
