// The task screen's state against the real orvane-devserver and the real
// orvane-cli: the automatic first run, follow-ups, live events, continuation
// after a dropped connection, stopping, a task gone from the server, and a
// staged task from discussion to development.

#include "agent/local_agent.h"
#include "api/api_client.h"
#include "conversation/task_detail_view_state.h"
#include "core/timings.h"
#include "runs/runs.h"

#include "task_screen_backend.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int kRunLimitMs = 120000;

// The home's side of a screen: its runs, and what it records of the screen's requests.
struct HomeRecord {
    std::unique_ptr<Runs> runs;
    TaskDetailViewState::ApiSource api;
    QStringList missing;
    // Runs that left the registry: the home reloads the balance on each.
    int runsFinished = 0;
    // Runs that reached their engine.
    int agentStarts = 0;

    // Reads from the home's runs and not from a screen, so it still works after the screen has
    // closed. host() must have been called first.
    [[nodiscard]] QList<ProcessEvent> cachedEvents(const QString &taskId) const { return runs->taskEvents(taskId); }
};

// A task screen as the home builds it, opened on one task.
class OpenedScreen : public TaskDetailViewState
{
public:
    OpenedScreen(HomeRecord *record, const LocalProject &project, const ServerTask &task)
        : TaskDetailViewState(record->runs.get(), record->api)
    {
        connect(this, &TaskDetailViewState::taskMissing, this, [record](const QString &id) { record->missing << id; });
        setTask(task, project);
    }
};

} // namespace

class TestTaskScreen : public QObject
{
    Q_OBJECT

private:
    TaskScreenBackend m_backend;
    QTemporaryDir &m_work = m_backend.work;
    DevServer &m_server = m_backend.server;
    Http &m_http = m_backend.http;
    Account &m_account = m_backend.account;
    QString &m_projectId = m_backend.projectId;
    LocalProject &m_project = m_backend.project;

    void prepare(HomeRecord *record)
    {
        const Account account = m_account;
        RunServices services;
        services.api = [account] { return std::make_shared<ApiClient>(account.access, account.refresh); };
        services.resolveMcpServers = []() -> QCoro::Task<QList<McpServerConfig>> {
            co_return QList<McpServerConfig>{};
        };
        record->runs = std::make_unique<Runs>(services);
        QObject::connect(record->runs.get(), &Runs::runStarted, record->runs.get(), [record](LocalRun *run) {
            QObject::connect(run, &LocalRun::phaseChanged, run, [record, run] {
                if (run->phase() == LocalRun::Phase::Running) {
                    ++record->agentStarts;
                }
            });
        });
        QObject::connect(record->runs.get(), &Runs::runFinished, record->runs.get(),
                         [record] { ++record->runsFinished; });
        record->api = services.api;
    }

    ServerTask createServerTask(const QString &title, const QString &mode = QStringLiteral("chat"))
    {
        return m_backend.createTask(title, mode);
    }

    QList<TaskMessage> serverMessages(const QString &taskId)
    {
        QList<TaskMessage> messages;
        for (const auto &value : m_backend.messages(taskId)) {
            const QByteArray json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
            messages << TaskMessage::fromJson(Json::parse(json.toStdString()));
        }
        return messages;
    }

    // The runs of a task on the server, oldest first, as the server stores them.
    QList<QJsonObject> serverRuns(const QString &taskId) { return m_backend.runs(taskId); }

    // The account is shared, so only differences within one test mean anything. An empty list or a
    // missing field reads as 0.
    qint64 balance()
    {
        const Answer answer =
            m_http.call("GET", m_server.api() + QStringLiteral("/wallet"), QByteArray(), m_account.access);
        // The wallet comes as a list of one.
        return answer.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger();
    }

    static int count(const QList<TaskMessage> &messages, const QString &role)
    {
        // The cast makes the result an int, the type QCOMPARE needs beside the plain integer
        // literals in the tests.
        return int(std::count_if(messages.cbegin(), messages.cend(),
                                 [&](const TaskMessage &message) { return message.role == role; }));
    }

    // The whole title must match; a title that only contains the text does not count.
    static bool hasEvent(const QList<ProcessEvent> &events, const QString &title)
    {
        return std::any_of(events.cbegin(), events.cend(),
                           [&](const ProcessEvent &event) { return event.title == title; });
    }

private Q_SLOTS:
    void initTestCase() { m_backend.start(QStringLiteral("screen@example.org")); }

    void cleanupTestCase() { m_backend.stop(); }

    // A new chat task answers its own title once, however often it reloads;
    // a follow-up becomes a second chat run; the wallet pays for both.
    void chatTaskRunsItsFirstTurnOnceThenFollowsUp()
    {
        const qint64 before = balance();
        const ServerTask task = createServerTask(QStringLiteral("Что лежит в папке?"));
        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QAbstractItemModelTester tester(screen.messages());
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);

        // The user's message shows at once, before the server has it.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.isRunning(), qPrintable(screen.error()), 10000);
        QCOMPARE(screen.messages()->rowCount(), 1);
        QCOMPARE(screen.messages()->index(0).data(TaskMessageModel::TextRole).toString(),
                 QStringLiteral("Что лежит в папке?"));
        // The composer stays usable: what is sent now waits for the run.
        QVERIFY(screen.isComposerEnabled());
        QCOMPARE(screen.suggestions()->rowCount(), 0);
        // Reloads while the run goes on start nothing more.
        screen.loadAll();
        screen.loadAll(true);
        QVERIFY(finished.wait(kRunLimitMs));
        QVERIFY2(screen.error().isEmpty(), qPrintable(screen.error()));
        QVERIFY(!screen.isRunning());
        QTRY_VERIFY(!record.runs->isBusy());
        QCOMPARE(record.agentStarts, 1);
        QVERIFY(record.runsFinished >= 1);
        QVERIFY(hasEvent(screen.events(), QStringLiteral("Прокси-сессия создана")));
        QCOMPARE(record.cachedEvents(task.id).size(), screen.events().size());

        QList<TaskMessage> messages = serverMessages(task.id);
        QCOMPARE(count(messages, QStringLiteral("user")), 1);
        QCOMPARE(count(messages, QStringLiteral("assistant")), 1);
        QTRY_COMPARE(screen.messages()->rowCount(), 2);
        QVERIFY(screen.messages()
                    ->index(1)
                    .data(TaskMessageModel::TextRole)
                    .toString()
                    .contains(QStringLiteral("Магазин")));
        QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("task_run_mode")).toString(), QStringLiteral("chat"));
        QCOMPARE(runs[0].value(QStringLiteral("title")).toString(), QStringLiteral("Чат Orvane: Что лежит в папке?"));
        QCOMPARE(runs[0].value(QStringLiteral("reserve_amount_rub")).toInteger(), 25000);
        QVERIFY(runs[0]
                    .value(QStringLiteral("prompt"))
                    .toString()
                    .contains(QStringLiteral("Первое сообщение пользователя:\nЧто лежит в папке?\n")));

        // A reload after the run does not start the first turn again.
        screen.loadAll();
        QVERIFY(QSignalSpy(&screen, &TaskDetailViewState::loadFinished).wait(10000));
        QVERIFY(!screen.isRunning());
        QCOMPARE(serverRuns(task.id).size(), 1);

        // A blank text sends nothing; a real one runs as a chat message.
        screen.setComposerText(QStringLiteral("   "));
        screen.sendMessage();
        QCOMPARE(screen.composerText(), QStringLiteral("   "));
        screen.setComposerText(QStringLiteral("  Ещё раз, пожалуйста  "));
        screen.sendMessage();
        QCOMPARE(screen.composerText(), QString());
        // A second press while the run starts sends nothing now: the text
        // waits for the run; taken out of the queue, it never goes.
        screen.setComposerText(QStringLiteral("Третье"));
        screen.sendMessage();
        QCOMPARE(screen.composerText(), QString());
        const QList<QueuedMessage> queued = record.runs->messageQueue()->messages(task.id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().text, QStringLiteral("Третье"));
        screen.removeQueued(queued.first().id);
        QVERIFY(!record.runs->messageQueue()->hasMessages(task.id));
        QVERIFY(finished.wait(kRunLimitMs));
        messages = serverMessages(task.id);
        QCOMPARE(count(messages, QStringLiteral("user")), 2);
        QCOMPARE(messages.at(2).content, QStringLiteral("Ещё раз, пожалуйста"));
        runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs[1]
                    .value(QStringLiteral("prompt"))
                    .toString()
                    .contains(QStringLiteral("История чата:\nuser: Что лежит в папке?\nassistant: ")));
        QTRY_VERIFY2(balance() < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(balance())));
    }

    // The proxy drops every request of this conversation: each run ends with
    // a connectivity failure and is continued with the reconnect prompt, at
    // most eight times, and the user's message is stored once.
    void droppedConnectionContinuesUpToEightTimes()
    {
        const ServerTask task = createServerTask(QStringLiteral("Оборвись [fail:drop]"));
        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        QVERIFY(finished.wait(kRunLimitMs * 3));
        QVERIFY(!screen.isRunning());
        QVERIFY2(!screen.error().isEmpty(), "the last failure is shown");

        const QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 9);
        const QString firstPrompt = runs[0].value(QStringLiteral("prompt")).toString();
        QCOMPARE(runs[0].value(QStringLiteral("title")).toString(), QStringLiteral("Чат Orvane: Оборвись [fail:drop]"));
        for (int i = 1; i < runs.size(); ++i) {
            QCOMPARE(runs[i].value(QStringLiteral("title")).toString(),
                     QStringLiteral("Чат Orvane: Оборвись [fail:drop] · продолжение"));
            const QString prompt = runs[i].value(QStringLiteral("prompt")).toString();
            QVERIFY(prompt.startsWith(
                QStringLiteral("Предыдущий локальный запуск Orvane прервался из-за сетевого соединения.\n")));
            QVERIFY(prompt.contains(QStringLiteral("Попытка продолжения: %1.\n").arg(i)));
            // Always the first prompt, never an earlier continuation.
            QVERIFY(prompt.endsWith(QStringLiteral("\n\nИсходная задача:\n") + firstPrompt.trimmed() + u'\n'));
        }
        QCOMPARE(count(serverMessages(task.id), QStringLiteral("user")), 1);
        QVERIFY(hasEvent(screen.events(), QStringLiteral("Соединение восстановлено")));
    }

    // Stopping a slow run ends it on the engine and the backend.
    void stopEndsTheRun()
    {
        const ServerTask task = createServerTask(QStringLiteral("Подумай подольше [fail:slow]"));
        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        QTRY_VERIFY_WITH_TIMEOUT(screen.watchedRun() && screen.watchedRun()->agent()
                                     && screen.watchedRun()->agent()->isRunning(),
                                 kRunLimitMs);
        screen.cancelRun();
        QVERIFY(!screen.isRunning());
        QVERIFY(!record.runs->run(task.id));
        QVERIFY(record.runs->runningTaskIds().isEmpty());
        QVERIFY(finished.wait(kRunLimitMs));
        QTRY_VERIFY(hasEvent(screen.events(), QStringLiteral("Остановка")));
        QVERIFY(screen.error().isEmpty());
        const QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
    }

    // Stopping before the engine started still stops: the run is not started.
    void stopBeforeTheEngineStarts()
    {
        const ServerTask task = createServerTask(QStringLiteral("Остановлю сразу"));
        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        // "Стоп" at the next turn of the event loop after the run begins:
        // polling for it would leave a loaded machine time to start the engine.
        bool stopped = false;
        const auto stopOnceRunning = [&] {
            if (!stopped && screen.isRunning()) {
                stopped = true;
                QMetaObject::invokeMethod(
                    &screen, [&screen] { screen.cancelRun(); }, Qt::QueuedConnection);
            }
        };
        QObject::connect(&screen, &TaskDetailViewState::runChanged, &screen, stopOnceRunning);
        stopOnceRunning();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
        QVERIFY(finished.wait(kRunLimitMs));
        QCOMPARE(record.agentStarts, 0);
        QTRY_VERIFY(hasEvent(screen.events(), QStringLiteral("Остановка")));
        const QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
    }

    // The run belongs to the home: a screen closed while its run is being
    // created does not end it; a screen opened meanwhile takes it over and
    // shows the end and the reply.
    void screenClosedWhileCreatingAndOpenedAgain()
    {
        const ServerTask task = createServerTask(QStringLiteral("Закрою экран сразу"));
        HomeRecord record;
        prepare(&record);
        std::unique_ptr<TaskDetailViewState> first;
        // Closed at the turn after the run began: its backend run is being created.
        std::optional<LocalRun::Phase> phaseAtClose;
        QObject::connect(record.runs.get(), &Runs::runStarted, record.runs.get(), [&](LocalRun *run) {
            QMetaObject::invokeMethod(
                record.runs.get(),
                [&, run = QPointer<LocalRun>(run)] {
                    phaseAtClose = run ? run->phase() : LocalRun::Phase::Ended;
                    first.reset();
                },
                Qt::QueuedConnection);
        });
        first = std::make_unique<OpenedScreen>(&record, m_project, task);
        QTRY_VERIFY_WITH_TIMEOUT(phaseAtClose.has_value(), 10000);
        QCOMPARE(*phaseAtClose, LocalRun::Phase::Creating);
        QVERIFY(!first);
        QVERIFY(record.runs->run(task.id));

        OpenedScreen second(&record, m_project, task);
        QVERIFY(second.isRunning());
        QSignalSpy finished(&second, &TaskDetailViewState::runFinished);
        QVERIFY(finished.wait(kRunLimitMs));
        QVERIFY(!second.isRunning());
        QVERIFY(second.isComposerEnabled());
        QCOMPARE(count(serverMessages(task.id), QStringLiteral("assistant")), 1);
        QTRY_COMPARE(second.messages()->rowCount(), 2);
        const QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    }

    // One screen for every task: another task shows nothing of the one
    // before (its run, its draft, its events, its conversation); back on the
    // first, its run and its live feed in Runs are there again.
    void anotherTaskResetsTheScreen()
    {
        const ServerTask slow = createServerTask(QStringLiteral("Разберись не спеша [fail:slow]"));
        const QJsonDocument created =
            m_server.admin({QStringLiteral("create-staged-task"), QStringLiteral("--email"), m_account.email,
                            QStringLiteral("--project"), m_projectId, QStringLiteral("--title"),
                            QStringLiteral("План доставки"), QStringLiteral("--status"), QStringLiteral("planning"),
                            QStringLiteral("--step"), QStringLiteral("Курьеры|Зоны доставки|1000")});
        Json parsed = Json::parse(created.toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
        if (parsed.contains("task")) {
            parsed = parsed["task"];
        }
        const ServerTask planned = ServerTask::fromServerJson(parsed);
        QVERIFY(!planned.id.isEmpty());

        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, slow);
        QTRY_VERIFY_WITH_TIMEOUT(screen.watchedRun() && screen.watchedRun()->agent()
                                     && screen.watchedRun()->agent()->isRunning(),
                                 kRunLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent(screen.events(), QStringLiteral("Прокси-сессия создана")), kRunLimitMs);
        QTRY_COMPARE(screen.transcript()->eventCount(), int(screen.events().size()));
        QCOMPARE(screen.messages()->rowCount(), 1);
        screen.setComposerText(QStringLiteral("Черновик для первой задачи"));

        QSignalSpy loaded(&screen, &TaskDetailViewState::loadFinished);
        screen.setTask(planned, m_project);
        QCOMPARE(screen.taskId(), planned.id);
        QCOMPARE(screen.title(), QStringLiteral("План доставки"));
        QVERIFY(screen.isLoading());
        QVERIFY(!screen.isRunning());
        QVERIFY(!screen.watchedRun());
        QVERIFY(screen.composerText().isEmpty());
        QVERIFY(screen.error().isEmpty());
        QCOMPARE(screen.messages()->rowCount(), 0);
        QCOMPARE(screen.transcript()->eventCount(), 0);
        QVERIFY(screen.events().isEmpty());
        QVERIFY(loaded.wait(10000));
        QCOMPARE(screen.status(), QStringLiteral("planning"));
        QCOMPARE(screen.planStepCount(), 1);
        QVERIFY(!screen.isRunning());
        QCOMPARE(screen.messages()->rowCount(), 0);
        QCOMPARE(screen.transcript()->eventCount(), 0);
        // The first task's run went on without the screen.
        QVERIFY(record.runs->run(slow.id));

        screen.setTask(slow, m_project);
        QCOMPARE(screen.taskId(), slow.id);
        QVERIFY(screen.isRunning());
        QCOMPARE(screen.watchedRun(), record.runs->run(slow.id));
        QVERIFY(screen.composerText().isEmpty());
        QVERIFY(hasEvent(screen.events(), QStringLiteral("Прокси-сессия создана")));
        QCOMPARE(screen.transcript()->eventCount(), int(record.cachedEvents(slow.id).size()));
        QTRY_COMPARE(screen.messages()->rowCount(), 1);

        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        screen.cancelRun();
        QVERIFY(finished.wait(kRunLimitMs));
        QTRY_VERIFY(hasEvent(screen.events(), QStringLiteral("Остановка")));
    }

    // A dropped connection after the screen closed is still continued.
    void continuationWithoutTheScreen()
    {
        const ServerTask task = createServerTask(QStringLiteral("Оборвусь без экрана [fail:drop]"));
        HomeRecord record;
        prepare(&record);
        auto screen = std::make_unique<OpenedScreen>(&record, m_project, task);
        QTRY_VERIFY_WITH_TIMEOUT(record.runs->run(task.id), 10000);
        QPointer<LocalRun> run = record.runs->run(task.id);
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent(record.cachedEvents(task.id), QStringLiteral("Соединение прервалось")),
                                 kRunLimitMs);
        screen.reset();
        QTRY_VERIFY_WITH_TIMEOUT(serverRuns(task.id).size() >= 2, kRunLimitMs);
        QVERIFY(run);
        QTRY_VERIFY(hasEvent(record.cachedEvents(task.id), QStringLiteral("Жду восстановления соединения")));
        run->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!record.runs->isBusy(), kRunLimitMs);
        const QList<QJsonObject> runs = serverRuns(task.id);
        QVERIFY(runs.last().value(QStringLiteral("title")).toString().endsWith(QStringLiteral(" · продолжение")));
        QCOMPARE(count(serverMessages(task.id), QStringLiteral("user")), 1);
    }

    // A task deleted on the server while its screen is open goes through the
    // home's missing-task road, without an error on the screen.
    void taskDeletedOnTheServer()
    {
        const ServerTask task = createServerTask(QStringLiteral("Удалю"), QStringLiteral("staged"));
        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QSignalSpy loaded(&screen, &TaskDetailViewState::loadFinished);
        QVERIFY(loaded.wait(10000));
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        QVERIFY(finished.wait(kRunLimitMs)); // the first discussion turn
        m_http.call("DELETE", m_server.api() + QStringLiteral("/tasks/") + task.id, QByteArray(), m_account.access);
        screen.loadAll();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(record.missing, QStringList{task.id});
        QVERIFY(screen.error().isEmpty());
    }

    // A staged task: the first discussion turn starts by itself read-only,
    // planning takes plan messages, development shows the backend's run.
    void stagedTaskFromDiscussionToDevelopment()
    {
        const QJsonDocument created =
            m_server.admin({QStringLiteral("create-staged-task"), QStringLiteral("--email"), m_account.email,
                            QStringLiteral("--project"), m_projectId, QStringLiteral("--title"),
                            QStringLiteral("Оплата картой"), QStringLiteral("--status"), QStringLiteral("discussion"),
                            QStringLiteral("--step"), QStringLiteral("Форма|Поля карты|1000"), QStringLiteral("--step"),
                            QStringLiteral("Проверка|Тесты оплаты|1000")});
        const QByteArray json = created.toJson(QJsonDocument::Compact);
        Json parsed = Json::parse(json.toStdString(), nullptr, false);
        if (parsed.contains("task")) {
            parsed = parsed["task"];
        }
        const ServerTask task = ServerTask::fromServerJson(parsed);
        QVERIFY2(!task.id.isEmpty(), json.constData());

        HomeRecord record;
        prepare(&record);
        OpenedScreen screen(&record, m_project, task);
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        QSignalSpy loaded(&screen, &TaskDetailViewState::loadFinished);
        QVERIFY(finished.wait(kRunLimitMs));
        QList<QJsonObject> runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("task_run_mode")).toString(), QStringLiteral("message"));
        QCOMPARE(runs[0].value(QStringLiteral("title")).toString(),
                 QStringLiteral("Согласование задачи: Оплата картой"));
        QCOMPARE(runs[0].value(QStringLiteral("reserve_amount_rub")).toInteger(), 1500);
        QCOMPARE(count(serverMessages(task.id), QStringLiteral("user")), 0);

        m_server.admin({QStringLiteral("set-task-status"), QStringLiteral("--task"), task.id,
                        QStringLiteral("--status"), QStringLiteral("planning")});
        screen.loadAll();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(screen.status(), QStringLiteral("planning"));
        QCOMPARE(screen.planStepCount(), 2);
        QVERIFY(screen.isComposerEnabled());
        QCOMPARE(screen.suggestions()->index(0).data(ComposerSuggestionModel::LabelRole).toString(),
                 QStringLiteral("Обсудить план"));
        screen.applySuggestion(QStringLiteral("Проверь план на риски и пропущенные шаги."));
        screen.sendMessage();
        QVERIFY(finished.wait(kRunLimitMs));
        runs = serverRuns(task.id);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[1].value(QStringLiteral("title")).toString(), QStringLiteral("Обсуждение: Оплата картой"));
        const QString prompt = runs[1].value(QStringLiteral("prompt")).toString();
        QVERIFY(prompt.contains(QStringLiteral("Текущий этап: обсуждение плана.")));
        QVERIFY(prompt.contains(
            QStringLiteral("Текущий план на согласовании:\n1. Форма\nПоля карты\n\n2. Проверка\nТесты оплаты\n")));

        // The backend runs the plan: the screen shows it running and takes no messages.
        m_server.admin({QStringLiteral("set-task-status"), QStringLiteral("--task"), task.id,
                        QStringLiteral("--status"), QStringLiteral("development")});
        m_server.admin({QStringLiteral("enqueue-run"), QStringLiteral("--email"), m_account.email,
                        QStringLiteral("--project"), m_projectId, QStringLiteral("--prompt"),
                        QStringLiteral("Разработка"), QStringLiteral("--task"), task.id, QStringLiteral("--mode"),
                        QStringLiteral("development")});
        screen.loadAll();
        QVERIFY(loaded.wait(10000));
        QVERIFY(screen.hasRemoteActiveRun());
        QVERIFY(screen.isRunning());
        QVERIFY(screen.showWorkProgress());
        QVERIFY(!screen.isComposerEnabled());
        screen.setComposerText(QStringLiteral("Можно быстрее?"));
        screen.sendMessage();
        QCOMPARE(screen.composerText(), QStringLiteral("Можно быстрее?"));
    }
};

// Unlike the guiless variant, this creates a GUI or widgets application when the test is built
// with those Qt modules.
QTEST_MAIN(TestTaskScreen)
#include "test_task_screen.moc"
