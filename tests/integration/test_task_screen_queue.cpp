// Messages sent while a task's run goes on, against the real orvane-devserver
// and the real orvane-cli: they wait, go one run each after a completed run,
// keep waiting after a failed or stopped one, go without a screen, and
// survive a restart of the home.

#include "api/api_client.h"
#include "conversation/queued_message_sender.h"
#include "conversation/task_detail_view_state.h"
#include "core/timings.h"
#include "runs/message_queue.h"
#include "runs/runs.h"

#include "../support/saved_home.h"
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

QStringList texts(const QList<QueuedMessage> &messages)
{
    QStringList result;
    for (const QueuedMessage &message : messages) {
        result << message.text;
    }
    return result;
}

} // namespace

class TestTaskScreenQueue : public QObject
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

    [[nodiscard]] std::unique_ptr<Runs> makeRuns() const
    {
        const Account account = m_account;
        RunServices services;
        services.api = [account] { return std::make_shared<ApiClient>(account.access, account.refresh); };
        services.resolveMcpServers = []() -> QCoro::Task<QList<McpServerConfig>> {
            co_return QList<McpServerConfig>{};
        };
        return std::make_unique<Runs>(services);
    }

    [[nodiscard]] TaskDetailViewState::ApiSource apiSource() const
    {
        const Account account = m_account;
        return [account] { return std::make_shared<ApiClient>(account.access, account.refresh); };
    }

    ServerTask createChatTask(const QString &title) { return m_backend.createTask(title); }

    // The user's messages of the task on the server, in their order.
    QStringList userMessages(const QString &taskId)
    {
        QStringList result;
        for (const auto &value : m_backend.messages(taskId)) {
            const QJsonObject message = value.toObject();
            if (message.value(QStringLiteral("role")).toString() == QLatin1String("user")) {
                result << message.value(QStringLiteral("content")).toString();
            }
        }
        return result;
    }

    // The prompts of the task's runs on the server, oldest first.
    QStringList serverPrompts(const QString &taskId)
    {
        QStringList prompts;
        for (const QJsonObject &run : m_backend.runs(taskId)) {
            prompts << run.value(QStringLiteral("prompt")).toString();
        }
        return prompts;
    }

    // A chat task opened on a screen, its automatic first run ended completed.
    static void waitForFirstTurn(TaskDetailViewState &screen)
    {
        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        QVERIFY(finished.wait(kRunLimitMs));
        QVERIFY2(screen.error().isEmpty(), qPrintable(screen.error()));
        QVERIFY(!screen.isRunning());
    }

    // Sends `text` through the composer.
    static void send(TaskDetailViewState &screen, const QString &text)
    {
        screen.setComposerText(text);
        screen.sendMessage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A slow answer takes long enough for a stop to reach a run that has begun.
        m_backend.start(QStringLiteral("queue@example.org"),
                        {QStringLiteral("--proxy-slow-ms"), QStringLiteral("4000")});
    }

    void cleanupTestCase() { m_backend.stop(); }

    // Sent during a run, two messages wait in order, can be edited and
    // removed, and each goes as a run of its own once the one before ended
    // completed, built on the conversation so far.
    void queuedMessagesGoOneRunEachInOrder()
    {
        const std::unique_ptr<Runs> runs = makeRuns();
        const ServerTask task = createChatTask(QStringLiteral("Что лежит в папке?"));
        TaskDetailViewState screen(runs.get(), apiSource());
        QAbstractItemModelTester tester(screen.queued());
        screen.setTask(task, m_project);
        waitForFirstTurn(screen);

        // One turn: the first is sent, the others find its run under way.
        send(screen, QStringLiteral("Первое"));
        QVERIFY(screen.isComposerEnabled());
        send(screen, QStringLiteral("  Второе  "));
        send(screen, QStringLiteral("Лишнее"));
        send(screen, QStringLiteral("Третье"));
        QCOMPARE(screen.composerText(), QString());
        // Blanks queue nothing and stay where they were typed.
        send(screen, QStringLiteral("   "));
        QCOMPARE(screen.composerText(), QStringLiteral("   "));
        MessageQueue *queue = runs->messageQueue();
        QCOMPARE(texts(queue->messages(task.id)),
                 QStringList({QStringLiteral("Второе"), QStringLiteral("Лишнее"), QStringLiteral("Третье")}));
        QCOMPARE(screen.queued()->rowCount(), 3);
        QVERIFY(!screen.canSendQueued());

        const QList<QueuedMessage> waiting = queue->messages(task.id);
        screen.removeQueued(waiting[1].id);
        screen.editQueued(waiting[2].id, QStringLiteral(" Третье, исправленное "));
        QCOMPARE(screen.queued()->rowCount(), 2);
        QCOMPARE(screen.queued()->index(1).data(QueuedMessageModel::TextRole).toString(),
                 QStringLiteral("Третье, исправленное"));

        QTRY_VERIFY_WITH_TIMEOUT(!queue->hasMessages(task.id) && !runs->isBusy() && !screen.isRunning(),
                                 kRunLimitMs * 3);
        QVERIFY2(screen.error().isEmpty(), qPrintable(screen.error()));
        QCOMPARE(userMessages(task.id),
                 QStringList({QStringLiteral("Что лежит в папке?"), QStringLiteral("Первое"), QStringLiteral("Второе"),
                              QStringLiteral("Третье, исправленное")}));
        // One run each, and each built after the one before had answered.
        const QList<RunRecord> records = runs->records(task.id);
        QCOMPARE(records.size(), 4);
        const QStringList prompts = serverPrompts(task.id);
        QCOMPARE(prompts.size(), 4);
        QVERIFY2(prompts[2].contains(QStringLiteral("\nuser: Первое\nassistant: ")), qPrintable(prompts[2]));
        QVERIFY(prompts[2].contains(QStringLiteral("Новое сообщение пользователя:\nВторое\n")));
        QVERIFY2(prompts[3].contains(QStringLiteral("\nuser: Второе\nassistant: ")), qPrintable(prompts[3]));
        QVERIFY(prompts[3].contains(QStringLiteral("Новое сообщение пользователя:\nТретье, исправленное\n")));
        QCOMPARE(screen.queued()->rowCount(), 0);
    }

    // A run that failed or was stopped releases nothing: the message waits
    // until it is sent by hand.
    void unfinishedRunKeepsTheQueue_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("stop");
        QTest::newRow("failed") << QStringLiteral("Сломайся [fail:429]") << false;
        QTest::newRow("stopped") << QStringLiteral("Подумай подольше [fail:slow]") << true;
    }

    void unfinishedRunKeepsTheQueue()
    {
        QFETCH(QString, first);
        QFETCH(bool, stop);

        const std::unique_ptr<Runs> runs = makeRuns();
        const ServerTask task = createChatTask(QStringLiteral("Посмотри проект"));
        TaskDetailViewState screen(runs.get(), apiSource());
        screen.setTask(task, m_project);
        waitForFirstTurn(screen);

        QSignalSpy finished(&screen, &TaskDetailViewState::runFinished);
        send(screen, first);
        send(screen, QStringLiteral("Потом это"));
        QCOMPARE(texts(runs->messageQueue()->messages(task.id)), QStringList{QStringLiteral("Потом это")});
        if (stop) {
            QTRY_VERIFY_WITH_TIMEOUT(screen.watchedRun(), 10000);
            screen.cancelRun();
        }
        QVERIFY(finished.wait(kRunLimitMs));
        QVERIFY(!runs->isBusy());
        QCOMPARE(texts(runs->messageQueue()->messages(task.id)), QStringList{QStringLiteral("Потом это")});
        QVERIFY(screen.canSendQueued());

        // "Отправить": it goes now, as a run of its own.
        finished.clear();
        screen.sendQueued(runs->messageQueue()->messages(task.id).first().id);
        QTRY_VERIFY_WITH_TIMEOUT(!runs->messageQueue()->hasMessages(task.id), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(screen.isRunning(), 10000);
        QVERIFY(!screen.canSendQueued());
        QVERIFY(finished.wait(kRunLimitMs));
        QCOMPARE(userMessages(task.id).last(), QStringLiteral("Потом это"));
    }

    // Left while the next message's run is being prepared (its run has ended,
    // the templates are on their way): the message is not lost but waits.
    void leftWhilePreparingKeepsTheMessage()
    {
        const std::unique_ptr<Runs> runs = makeRuns();
        const ServerTask task = createChatTask(QStringLiteral("Ответь коротко"));
        TaskDetailViewState screen(runs.get(), apiSource());
        screen.setTask(task, m_project);
        waitForFirstTurn(screen);

        send(screen, QStringLiteral("Сделай это"));
        send(screen, QStringLiteral("Потом то"));
        QCOMPARE(texts(runs->messageQueue()->messages(task.id)), QStringList{QStringLiteral("Потом то")});
        // The screen reports the run's end once it has begun on the next message.
        connect(
            &screen, &TaskDetailViewState::runFinished, &screen, [&screen] { screen.clearTask(); },
            Qt::SingleShotConnection);
        QTRY_VERIFY_WITH_TIMEOUT(screen.taskId().isEmpty(), kRunLimitMs);
        QCOMPARE(texts(runs->messageQueue()->messages(task.id)), QStringList{QStringLiteral("Потом то")});

        screen.setTask(task, m_project);
        QTRY_COMPARE_WITH_TIMEOUT(screen.queued()->rowCount(), 1, 10000);
    }

    // The queue is the task's: a screen that has moved on to another task
    // does not keep the message from going when the run ends completed.
    void leftTaskStillSendsItsMessage()
    {
        const std::unique_ptr<Runs> runs = makeRuns();
        const ServerTask task = createChatTask(QStringLiteral("Подумай не спеша [fail:slow]"));
        const ServerTask other = createChatTask(QStringLiteral("Другая задача"));
        TaskDetailViewState screen(runs.get(), apiSource());
        QueuedMessageSender sender(runs.get(), apiSource(), [&screen] { return screen.taskId(); });
        QSignalSpy sent(&sender, &QueuedMessageSender::sent);
        screen.setTask(task, m_project);
        waitForFirstTurn(screen);
        QCOMPARE(sent.count(), 0);

        send(screen, QStringLiteral("Сделай первое"));
        send(screen, QStringLiteral("Сделай второе"));
        QTRY_VERIFY_WITH_TIMEOUT(screen.watchedRun(), 10000);
        // The other task has a message of its own that must stay where it is.
        runs->messageQueue()->add(other.id, QStringLiteral("Не отсюда"));
        screen.clearTask();
        QVERIFY(screen.queued()->rowCount() == 0);

        QVERIFY(sent.wait(kRunLimitMs));
        QCOMPARE(sent.first().first().toString(), task.id);
        QVERIFY(!runs->messageQueue()->hasMessages(task.id));
        QTRY_VERIFY_WITH_TIMEOUT(!runs->isBusy(), kRunLimitMs);
        QCOMPARE(userMessages(task.id),
                 QStringList({QStringLiteral("Подумай не спеша [fail:slow]"), QStringLiteral("Сделай первое"),
                              QStringLiteral("Сделай второе")}));
        QCOMPARE(texts(runs->messageQueue()->messages(other.id)), QStringList{QStringLiteral("Не отсюда")});
        QCOMPARE(sent.count(), 1);
    }

    // Saved with the state: a new home on the same data folder has the
    // messages back, in order.
    void queueSurvivesARestart()
    {
        SavedHome h;
        h.writeState(QByteArrayLiteral(R"({"email": "queue@example.org", "dark_mode": true})"), QString(), QString());
        QVERIFY(h.start());
        MessageQueue *queue = h.home->runs()->messageQueue();
        queue->add(QStringLiteral("task-1"), QStringLiteral("Первое"));
        queue->add(QStringLiteral("task-1"), QStringLiteral("Второе"));
        queue->add(QStringLiteral("task-2"), QStringLiteral("Другой задачи"));
        QTRY_COMPARE_WITH_TIMEOUT(texts(h.reload().queuedMessages.value(QStringLiteral("task-1"))),
                                  QStringList({QStringLiteral("Первое"), QStringLiteral("Второе")}), 10000);

        h.home.reset();
        QVERIFY(h.start());
        queue = h.home->runs()->messageQueue();
        QCOMPARE(texts(queue->messages(QStringLiteral("task-1"))),
                 QStringList({QStringLiteral("Первое"), QStringLiteral("Второе")}));
        QCOMPARE(texts(queue->messages(QStringLiteral("task-2"))), QStringList{QStringLiteral("Другой задачи")});
        QVERIFY(h.home->darkMode());

        // Taking the last one out saves a state without the key.
        queue->dropTask(QStringLiteral("task-2"));
        queue->remove(QStringLiteral("task-1"), queue->messages(QStringLiteral("task-1")).first().id);
        queue->remove(QStringLiteral("task-1"), queue->messages(QStringLiteral("task-1")).first().id);
        QTRY_VERIFY_WITH_TIMEOUT(h.reload().queuedMessages.isEmpty(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestTaskScreenQueue)
#include "test_task_screen_queue.moc"
