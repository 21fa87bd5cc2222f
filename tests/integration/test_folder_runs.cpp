// One engine per project folder, against the real orvane-devserver and the
// real orvane-cli: a run of any origin (a send on a task screen, a new task's
// first turn, a queue claim, a schedule) that meets a busy folder waits for
// its turn, says so, starts once the folder is free and can be stopped
// before it starts; a stop followed at once by a send on the screen keeps the
// two runs apart.

#include "api/api_client.h"
#include "app/background/desktop_agent.h"
#include "app/background/schedules.h"
#include "app/home/app_home.h"
#include "conversation/task_detail_view_state.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "../support/fast_api_options.h"
#include "../support/scripted_http_server.h"
#include "../support/task_runner.h"
#include "signed_in_home.h"
#include "test_devserver_harness.h"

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
// The proxy holds an answer to this until the run is stopped.
const QString kSlowPrompt = QStringLiteral("Подумай подольше [fail:slow]");

bool hasEvent(const QList<ProcessEvent> &events, const QString &title)
{
    return std::any_of(events.cbegin(), events.cend(), [&](const ProcessEvent &event) { return event.title == title; });
}

// Whether a run's engine started, and whether that happened while the run
// that held its folder had not ended yet.
struct EngineWatch {
    bool started = false;
    bool overlapped = false;
};

} // namespace

class TestFolderRuns : public QObject
{
    Q_OBJECT

public:
    enum class Origin { Send, FirstTurn, Queue, Schedule };
    Q_ENUM(Origin)

private:
    SignedInHome m_env;
    QTemporaryDir m_config;

    Runs *runs() const { return m_env.home->runs(); }

    // A run of the task in the project's folder that lasts until it is stopped.
    LocalRun *startSlowRun(const LocalProject &project, const QString &taskId)
    {
        RunStart start;
        start.taskId = taskId;
        start.project = project;
        start.prompt = kSlowPrompt;
        start.runMode = QStringLiteral("chat");
        start.title = QStringLiteral("Долгий запуск");
        start.desktopAgentId = m_env.home->desktopAgent()->id();
        return runs()->start(std::move(start));
    }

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

    // A staged task that has ended: it starts no run by itself and takes follow-ups.
    QString createEndedTask(const QString &projectId, const QString &title)
    {
        const QJsonDocument created =
            m_env.server.admin({QStringLiteral("create-staged-task"), QStringLiteral("--email"), m_env.account.email,
                                QStringLiteral("--project"), projectId, QStringLiteral("--title"), title,
                                QStringLiteral("--status"), QStringLiteral("done")});
        QJsonObject object = created.object();
        if (object.contains(QStringLiteral("task"))) {
            object = object.value(QStringLiteral("task")).toObject();
        }
        return object.value(QStringLiteral("id")).toString();
    }

    // Opens the task's screen (from the project's freshly loaded list) once it has loaded.
    TaskDetailViewState *openScreen(const QString &serverProjectId, const QString &taskId)
    {
        runToEnd(m_env.home->projects()->loadServerTasks(serverProjectId));
        m_env.home->projects()->openTask(taskId);
        TaskDetailViewState *screen = m_env.home->projects()->taskScreen();
        if (!screen || screen->taskId() != taskId) {
            return nullptr;
        }
        if (screen->isLoading()) {
            QSignalSpy loaded(screen, &TaskDetailViewState::loadFinished);
            if (!loaded.wait(10000)) {
                return nullptr;
            }
        }
        return screen;
    }

    // Watches the run's engine against the end of the run that holds its folder.
    void watchEngine(LocalRun *run, QPointer<LocalRun> holder, EngineWatch *watch)
    {
        connect(run, &LocalRun::phaseChanged, this, [run, holder, watch] {
            if (run->phase() == LocalRun::Phase::Running) {
                watch->started = true;
                watch->overlapped = watch->overlapped || (holder && !holder->hasEnded());
            }
        });
    }

    // Runs whose every request goes to `backend`.
    static RunServices servicesOf(const ScriptedHttpServer &backend)
    {
        RunServices services;
        const QString base = backend.baseUrl();
        services.api = [base] {
            return std::make_shared<ApiClient>(QStringLiteral("t"), QStringLiteral("r"), ApiClient::SessionRefreshed(),
                                               fastApiOptions(base));
        };
        return services;
    }

    // The start of task t1 in `folder`.
    static RunStart startIn(const QString &folder)
    {
        RunStart start;
        start.taskId = QStringLiteral("t1");
        start.project.serverProjectId = QStringLiteral("p1");
        start.project.path = folder;
        start.prompt = QStringLiteral("Сделай");
        return start;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With templates from the backend a send starts its run in the same
        // turn: nothing else happens between a stop and the send after it.
        QVERIFY(m_config.isValid());
        const QString config = m_config.filePath(QStringLiteral("config.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("task_prompts"),
                                              QJsonObject{{QStringLiteral("task_followup_prompt"),
                                                           QStringLiteral("Продолжи работу в папке проекта.")}}}})
                       .toJson());
        file.close();
        QVERIFY2(m_env.setUp(
                     QStringLiteral("folders@example.org"),
                     {QStringLiteral("--config"), config, QStringLiteral("--proxy-slow-ms"), QStringLiteral("600000")}),
                 m_env.server.lastOutput.constData());
        Timings fast;
        // The polls are driven by the tests.
        fast.balancePoll = fast.desktopQueuePoll = fast.schedulePoll = std::chrono::hours(1);
        fast.taskRefresh = std::chrono::hours(1);
        fast.liveEventFlush = std::chrono::milliseconds(20);
        fast.cancelGracePeriod = std::chrono::milliseconds(2000);
        Timings::setForTests(fast);
    }

    void cleanup()
    {
        m_env.stop();
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_env.server.api()));
    }

    void cleanupTestCase() { m_env.tearDown(); }

    void runOfAnyOriginWaitsForItsFolder_data()
    {
        QTest::addColumn<Origin>("origin");
        // Stopped while it waits, instead of waiting for its turn.
        QTest::addColumn<bool>("stop");
        for (const Origin origin : {Origin::Send, Origin::FirstTurn, Origin::Queue, Origin::Schedule}) {
            const QByteArray name = QMetaEnum::fromType<Origin>().valueToKey(int(origin));
            QTest::addRow("%s starts after the first run", name.constData()) << origin << false;
            QTest::addRow("%s stopped while it waits", name.constData()) << origin << true;
        }
    }

    // The second run of a busy folder waits, with nothing asked of the
    // backend (a queued run arrives with its backend run), shows the waiting
    // text on its task's screen, and starts only after the first one ends;
    // a stop ends it without an engine (a queued one is completed as
    // "canceled", so its reserve comes back).
    void runOfAnyOriginWaitsForItsFolder()
    {
        QFETCH(Origin, origin);
        QFETCH(bool, stop);
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Одна папка"));
        const QString busyTask =
            createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Занята"));
        QPointer<LocalRun> first;
        QString taskId;
        QString queuedRunId;

        switch (origin) {
        case Origin::Send: {
            taskId = createEndedTask(project.serverProjectId, QStringLiteral("Готовая"));
            first = startSlowRun(project, busyTask);
            TaskDetailViewState *screen = openScreen(project.serverProjectId, taskId);
            QVERIFY(screen);
            screen->setComposerText(QStringLiteral("Что лежит в папке?"));
            screen->sendMessage();
            break;
        }
        case Origin::FirstTurn:
            first = startSlowRun(project, busyTask);
            m_env.home->projects()->createTask(QStringLiteral("Новая задача"), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!m_env.home->projects()->taskScreen()->taskId().isEmpty(), 10000);
            taskId = m_env.home->projects()->taskScreen()->taskId();
            break;
        case Origin::Queue: {
            taskId =
                createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId, QStringLiteral("Очередь"));
            queuedRunId = enqueue(project.serverProjectId, taskId, QStringLiteral("Что лежит в папке?"));
            // The folder gets busy while the claim is on its way.
            m_env.home->desktopQueue()->claimNext();
            QVERIFY(m_env.home->desktopQueue()->isClaiming());
            first = startSlowRun(project, busyTask);
            break;
        }
        case Origin::Schedule: {
            taskId = createTask(m_env.http, m_env.server, m_env.account, project.serverProjectId,
                                QStringLiteral("По расписанию"));
            first = startSlowRun(project, busyTask);
            LocalTaskSchedule schedule;
            schedule.id = QStringLiteral("now");
            schedule.projectId = project.serverProjectId;
            schedule.taskId = taskId;
            schedule.prompt = QStringLiteral("Что лежит в папке?");
            schedule.nextRunAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-1));
            runToEnd(m_env.home->schedules()->add(schedule));
            m_env.home->schedules()->processDue();
            break;
        }
        }
        QVERIFY(first);
        QVERIFY(!taskId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(runs()->run(taskId), 10000);
        QPointer<LocalRun> second = runs()->run(taskId);
        EngineWatch engine;
        watchEngine(second, first, &engine);
        QVERIFY(second->isWaitingForFolder());
        QCOMPARE(runs()->waitingTaskIds(), QStringList{taskId});
        QVERIFY(runs()->runningTaskIds().contains(taskId));

        // Its task's screen says so where the run's progress shows, also
        // when opened while the run waits.
        TaskDetailViewState *screen = m_env.home->projects()->taskScreen();
        if (!screen || screen->taskId() != taskId) {
            screen = openScreen(project.serverProjectId, taskId);
        }
        QVERIFY(screen);
        QVERIFY(screen->isRunning());
        QCOMPARE(screen->watchedRun(), second.data());
        QCOMPARE(screen->runNotice(), QStringLiteral("Ждёт окончания другого запуска в этой папке"));
        QCOMPARE(screen->transcript()->headerLabel(), screen->runNotice());
        QVERIFY(screen->showWorkProgress());
        if (origin == Origin::Send) {
            // The message shows while its run waits, also after a reload.
            screen->loadAll(true);
            QVERIFY(QSignalSpy(screen, &TaskDetailViewState::loadFinished).wait(10000));
            QCOMPARE(screen->messageList().last().content, QStringLiteral("Что лежит в папке?"));
        }
        QCOMPARE(m_env.serverRuns(project.serverProjectId, taskId).size(), origin == Origin::Queue ? 1 : 0);
        QVERIFY(second->isWaitingForFolder());

        QSignalSpy screenFinished(screen, &TaskDetailViewState::runFinished);
        if (stop) {
            screen->cancelRun();
            QVERIFY(screenFinished.wait(kRunLimitMs));
            QVERIFY(!runs()->isTaskBusy(taskId));
            QVERIFY(!screen->isRunning());
            QVERIFY(screen->runNotice().isEmpty());
            QVERIFY(!engine.started);
            QVERIFY(runs()->waitingTaskIds().isEmpty());
            if (origin == Origin::Send) {
                // Never sent: the text is back in the composer, not lost,
                // and no longer shown as sent.
                QCOMPARE(screen->composerText(), QStringLiteral("Что лежит в папке?"));
                const QList<TaskMessage> &shown = screen->messageList();
                QVERIFY(std::none_of(shown.cbegin(), shown.cend(), [](const TaskMessage &message) {
                    return message.content == QLatin1String("Что лежит в папке?");
                }));
            }
            const QList<QJsonObject> ran = m_env.serverRuns(project.serverProjectId, taskId);
            if (origin == Origin::Queue) {
                QCOMPARE(ran.size(), 1);
                QCOMPARE(ran[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
                QCOMPARE(ran[0].value(QStringLiteral("cost_rub")).toInteger(), 0);
            } else {
                QVERIFY(ran.isEmpty());
            }
            // The first run goes on, untouched.
            QVERIFY(first && !first->isCancelled() && !first->hasEnded());
            first->cancel();
        } else {
            QVERIFY(!engine.started);
            first->cancel();
            QVERIFY(screenFinished.wait(kRunLimitMs));
            QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
            QVERIFY(engine.started);
            QVERIFY(!engine.overlapped);
            const QList<QJsonObject> ran = m_env.serverRuns(project.serverProjectId, taskId);
            QCOMPARE(ran.size(), 1);
            QCOMPARE(ran[0].value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
            if (origin == Origin::Queue) {
                QCOMPARE(ran[0].value(QStringLiteral("id")).toString(), queuedRunId);
            }
        }
        QVERIFY(m_env.waitForIdle());
        const QList<QJsonObject> busyRuns = m_env.serverRuns(project.serverProjectId, busyTask);
        QCOMPARE(busyRuns.size(), 1);
        QCOMPARE(busyRuns[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
    }

    // "Стоп" and a send at once: the new run waits until the stopped one
    // has ended, then runs; the stopped run's closing events stay its own
    // and never join the new run's list.
    void stopThenSendKeepsTheRunsApart()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Стоп и снова"));
        const QString taskId = createEndedTask(project.serverProjectId, QStringLiteral("Доработка"));
        TaskDetailViewState *screen = openScreen(project.serverProjectId, taskId);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->promptTemplates().isEmpty(), 10000);
        screen->setComposerText(kSlowPrompt);
        screen->sendMessage();
        QTRY_VERIFY_WITH_TIMEOUT(screen->watchedRun() && screen->watchedRun()->agent()
                                     && screen->watchedRun()->agent()->isRunning(),
                                 kRunLimitMs);
        QPointer<LocalRun> old = screen->watchedRun();
        QVERIFY(old);

        screen->cancelRun();
        screen->setComposerText(QStringLiteral("Что лежит в папке?"));
        screen->sendMessage();
        QTRY_VERIFY_WITH_TIMEOUT(screen->watchedRun() != old.data(), 10000);
        QPointer<LocalRun> next = screen->watchedRun();
        QVERIFY(next);
        EngineWatch engine;
        watchEngine(next, old, &engine);
        QVERIFY(next->isWaitingForFolder());
        QVERIFY(old && !old->hasEnded());
        QCOMPARE(screen->runNotice(), QStringLiteral("Ждёт окончания другого запуска в этой папке"));

        QSignalSpy finished(screen, &TaskDetailViewState::runFinished);
        QVERIFY(finished.wait(kRunLimitMs));
        QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
        QVERIFY(engine.started);
        QVERIFY(!engine.overlapped);
        // The list is the new run's: its own start and end, nothing of the stopped one.
        const QList<ProcessEvent> events = screen->events();
        QVERIFY(hasEvent(events, QStringLiteral("Orvane завершил работу")));
        QVERIFY(!hasEvent(events, QStringLiteral("Остановка")));
        QVERIFY(!hasEvent(events, QStringLiteral("Orvane завершился с ошибкой")));
        QCOMPARE(std::count_if(events.cbegin(), events.cend(),
                               [](const ProcessEvent &event) { return event.title == u"Orvane запущен"; }),
                 1);
        QVERIFY(!hasEvent(runs()->taskEvents(taskId), QStringLiteral("Orvane завершился с ошибкой")));
        // The stopped run keeps its closing event in its own record.
        const QList<RunRecord> records = runs()->records(taskId);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].status, QStringLiteral("canceled"));
        QVERIFY(hasEvent(records[0].events, QStringLiteral("Orvane завершился с ошибкой")));
        QCOMPARE(records[1].status, QStringLiteral("completed"));

        const QList<QJsonObject> ran = m_env.serverRuns(project.serverProjectId, taskId);
        QCOMPARE(ran.size(), 2);
        QCOMPARE(ran[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
        QCOMPARE(ran[1].value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
        // The stopped run left no answer; the new one's is its own.
        QVERIFY(!ran[0].value(QStringLiteral("output")).toObject().contains(QStringLiteral("assistant_response")));
    }

    // The desktop registers while the task is open (its first registration
    // had failed): the run sent after it carries the new id.
    void runSentAfterARegistrationCarriesItsId()
    {
        QVERIFY(m_env.start());
        const LocalProject project = m_env.link(QStringLiteral("Позднее имя"));
        const QString taskId = createEndedTask(project.serverProjectId, QStringLiteral("Без имени"));
        DesktopAgent *agent = m_env.home->desktopAgent();
        agent->restore(std::nullopt, std::nullopt);
        TaskDetailViewState *screen = openScreen(project.serverProjectId, taskId);
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->promptTemplates().isEmpty(), 10000);

        runToEnd(agent->registerAgent(m_env.home->projects()->list()));
        QVERIFY(agent->isRegistered());
        QSignalSpy finished(screen, &TaskDetailViewState::runFinished);
        screen->setComposerText(QStringLiteral("Что лежит в папке?"));
        screen->sendMessage();
        QVERIFY(finished.wait(kRunLimitMs));

        const QList<QJsonObject> ran = m_env.serverRuns(project.serverProjectId, taskId);
        QCOMPARE(ran.size(), 1);
        QCOMPARE(ran[0].value(QStringLiteral("desktop_agent_id")).toString(), *agent->id());
    }

    void secondRunWaitsOnlyInTheSameFolder_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("waits");
        QTest::newRow("the same path") << QStringLiteral("shop") << true;
        QTest::newRow("a trailing separator") << QStringLiteral("shop/") << true;
        QTest::newRow("dot segments") << QStringLiteral("other/../shop/.") << true;
        QTest::newRow("a link to it") << QStringLiteral("link") << true;
        QTest::newRow("another folder") << QStringLiteral("other") << false;
        QTest::newRow("a folder inside it") << QStringLiteral("shop/src") << false;
    }

    void secondRunWaitsOnlyInTheSameFolder()
    {
        QFETCH(QString, written);
        QFETCH(bool, waits);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char *folder : {"shop/src", "other"}) {
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        }
        QVERIFY(QFile::link(root.filePath(QStringLiteral("shop")), root.filePath(QStringLiteral("link"))));

        // Every request fails at once: each run ends as soon as it begins.
        ScriptedHttpServer backend;
        QVERIFY(backend.isListening());
        backend.setFallback(ScriptedReply::json(400, "{\"detail\":\"no\"}"));
        Runs runs(servicesOf(backend));
        RunStart start = startIn(root.filePath(QStringLiteral("shop")));
        QPointer<LocalRun> first = runs.start(start);
        start.taskId = QStringLiteral("t2");
        start.project.path = root.path() + u'/' + written;
        QPointer<LocalRun> second = runs.start(start);
        QVERIFY(first && !first->isWaitingForFolder());
        QCOMPARE(second->isWaitingForFolder(), waits);
        QCOMPARE(runs.waitingTaskIds(), waits ? QStringList{QStringLiteral("t2")} : QStringList());

        // A waiting run begins only once the first has ended.
        bool beganEarly = false;
        connect(second.data(), &LocalRun::phaseChanged, this, [&] {
            beganEarly = beganEarly || (second->phase() == LocalRun::Phase::Creating && first && !first->hasEnded());
        });
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), 20000);
        QVERIFY(!waits || !beganEarly);
    }

    // An undo or redo holds its folder: a run asked for meanwhile waits, one
    // in another folder does not, and the waiting one starts once the last
    // hold goes.
    void aRunWaitsWhileItsFolderIsHeld()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char *folder : {"shop", "other"}) {
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
        }
        ScriptedHttpServer backend;
        QVERIFY(backend.isListening());
        backend.setFallback(ScriptedReply::json(400, "{\"detail\":\"no\"}"));
        Runs runs(servicesOf(backend));
        std::shared_ptr<void> undo = runs.holdFolder(root.filePath(QStringLiteral("shop/")));
        std::shared_ptr<void> redo = runs.holdFolder(root.filePath(QStringLiteral("shop")));

        RunStart start = startIn(root.filePath(QStringLiteral("shop")));
        QPointer<LocalRun> held = runs.start(start);
        start.taskId = QStringLiteral("t2");
        start.project.path = root.filePath(QStringLiteral("other"));
        QPointer<LocalRun> elsewhere = runs.start(start);
        QVERIFY(held->isWaitingForFolder());
        QVERIFY(elsewhere && !elsewhere->isWaitingForFolder());
        QTRY_VERIFY_WITH_TIMEOUT(!elsewhere, 20000);
        QVERIFY(held && held->isWaitingForFolder());

        undo.reset();
        QVERIFY(held->isWaitingForFolder());
        redo.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isBusy(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestFolderRuns)

#include "test_folder_runs.moc"
