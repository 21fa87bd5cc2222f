// One renewal at a time against a strict token server: access tokens expire
// when the test says so and a refresh token is accepted once. Requests that
// meet a 401 together share one renewal, a request sent with an older pair
// uses the newer one, and only a refusal of the current refresh token ends
// the session. Through the whole home: a start-up whose every request meets
// an expired token, a run that outlives its access token, and a task screen
// whose load meets a 401 while a poll renews.

#include "agent/local_agent.h"
#include "api/api_client.h"
#include "api/session_tokens.h"
#include "conversation/task_detail_view_state.h"
#include "core/errors.h"

#include "../support/fast_api_options.h"
#include "../support/saved_home.h"
#include "../support/task_runner.h"
#include "../support/token_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QString kFakeEngines = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/");

// Sends every client's request at once (QCoro tasks start eagerly), then
// waits for them all; how many got an answer, or the first failure.
QCoro::Task<int> meFromAll(std::vector<std::shared_ptr<ApiClient>> clients)
{
    std::vector<QCoro::Task<Json>> sent;
    for (const auto &client : clients) {
        sent.push_back(client->me());
    }
    int answered = 0;
    std::exception_ptr failure;
    for (auto &request : sent) {
        try {
            co_await std::move(request);
            ++answered;
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return answered;
}

// Counts the request's failure once it has ended.
QCoro::Task<> failureCounted(QCoro::Task<Json> request, int *failed)
{
    try {
        co_await std::move(request);
    } catch (...) {
        ++*failed;
    }
}

std::vector<std::shared_ptr<ApiClient>> sessionClients(SessionTokens *tokens, int count)
{
    std::vector<std::shared_ptr<ApiClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_shared<ApiClient>(tokens, ApiClient::defaultOptions()));
    }
    return clients;
}

int statusOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        return api.statusCode();
    } catch (...) {
        return 0;
    }
}

} // namespace

class TestSessionRenewal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TokenServer> m_server;
    QTemporaryDir m_work;
    QString m_previousDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // The engine is looked up under the current directory.
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("vendor/orvane-cli")));
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(m_previousDir);
        ApiClient::setDefaultOptionsForTests(std::nullopt);
    }

    void init()
    {
        m_server = std::make_unique<TokenServer>();
        ApiClient::setDefaultOptionsForTests(fastApiOptions(m_server->baseUrl()));
        m_server->route("GET /me", ScriptedReply::json(200, R"({"email":"anna@example.ru"})"));
    }

    void requestsThatMeetA401TogetherShareOneRenewal()
    {
        SessionTokens tokens(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens.set(access, refresh);
        int servedWhenAdopted = -1;
        std::optional<QString> adopted;
        tokens.setAdopter([this, &servedWhenAdopted, &adopted](SessionTokens::Renewed renewed) -> QCoro::Task<> {
            servedWhenAdopted = m_server->servedCount("GET /me");
            adopted = renewed.accessToken;
            co_return;
        });
        m_server->expireAccessTokens();

        const auto outcome = runToEnd(meFromAll(sessionClients(&tokens, 5)));
        QVERIFY(outcome.ok());
        QCOMPARE(*outcome.value, 5);
        QCOMPARE(m_server->refreshCount(), 1);
        QCOMPARE(m_server->refusedRefreshCount(), 0);
        // Saved before any request sent it.
        QCOMPARE(servedWhenAdopted, 0);
        QCOMPARE(tokens.accessToken(), adopted);
        QVERIFY(tokens.accessToken() != access);

        // Later clients send the new pair at once.
        m_server->route("GET /wallet", ScriptedReply::json(200, R"([{"balance_rub": 100}])"));
        const int unauthorized = m_server->unauthorizedCount();
        QVERIFY(runToEnd(sessionClients(&tokens, 1).front()->getWallet()).ok());
        QCOMPARE(m_server->unauthorizedCount(), unauthorized);
    }

    void aRefusedRenewalResendsWithANewerPair()
    {
        SessionTokens tokens(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens.set(access, refresh);
        QSignalSpy refused(&tokens, &SessionTokens::refreshRefused);
        // The refresh token is spent elsewhere, and the renewal is held until
        // the person has signed in again.
        m_server->expireAccessTokens();
        m_server->hold("POST /auth/refresh");
        auto client = sessionClients(&tokens, 1).front();
        auto me = client->me();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount("POST /auth/refresh"), 1, 10000);
        const auto [newAccess, newRefresh] = m_server->issuePair();
        tokens.set(newAccess, newRefresh);
        // The held renewal's refresh token is spent first: it will be refused.
        m_server->retireRefreshToken(refresh);
        m_server->release("POST /auth/refresh");
        const auto outcome = runToEnd(std::move(me));
        QVERIFY(outcome.ok());
        QCOMPARE(refused.count(), 0);
        QCOMPARE(tokens.accessToken(), std::optional<QString>(newAccess));
    }

    void onlyARefusalOfTheCurrentRefreshTokenEndsTheSession()
    {
        SessionTokens tokens(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens.set(access, refresh);
        QSignalSpy refused(&tokens, &SessionTokens::refreshRefused);
        m_server->expireAccessTokens();
        // Spent by another program on the same account.
        m_server->retireRefreshToken(refresh);

        const auto outcome = runToEnd(meFromAll(sessionClients(&tokens, 3)));
        QVERIFY(outcome.finished);
        QCOMPARE(statusOf(outcome.error), 401);
        QCOMPARE(refused.count(), 1);
        // The requests that waited did not try the refused token again, and
        // neither does a later one.
        QCOMPARE(m_server->refusedRefreshCount(), 1);
        const auto later = runToEnd(sessionClients(&tokens, 1).front()->me());
        QCOMPARE(statusOf(later.error), 401);
        QCOMPARE(m_server->refusedRefreshCount(), 1);
        QCOMPARE(tokens.accessToken(), std::optional<QString>(access));
    }

    void requestsWaitingForARenewalEndWhenTheSessionGoes()
    {
        auto tokens = std::make_unique<SessionTokens>(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens->set(access, refresh);
        m_server->expireAccessTokens();
        m_server->hold("POST /auth/refresh");
        const auto clients = sessionClients(tokens.get(), 2);
        int failed = 0;
        auto first = failureCounted(clients.at(0)->me(), &failed);
        auto second = failureCounted(clients.at(1)->me(), &failed);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount("POST /auth/refresh"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->unauthorizedCount(), 2, 10000);
        // The window closes while the renewal is under way: the request that
        // waited for it ends at once, the one renewing when its exchange ends.
        tokens.reset();
        QTRY_COMPARE_WITH_TIMEOUT(failed, 1, 5000);
        m_server->release("POST /auth/refresh");
        QTRY_COMPARE_WITH_TIMEOUT(failed, 2, 10000);
    }

    void aStartWithAnExpiredTokenKeepsTheSessionAndItsData()
    {
        m_server->route("GET /wallet", ScriptedReply::json(200, R"([{"balance_rub": 25000}])"));
        m_server->route("POST /desktop/agents/register", ScriptedReply::json(200, R"({"id": "agent-1"})"));
        m_server->route("GET /mcp/marketplace", ScriptedReply::json(200, R"([])"));
        m_server->route("POST /desktop/local-runs/claim", ScriptedReply::json(200, R"({"run": null})"));
        // The session check is answered last.
        m_server->hold("GET /me");

        const auto [access, refresh] = m_server->issuePair();
        m_server->expireAccessTokens();
        SavedHome h;
        // Two projects, two MCP servers of the user's, three marketplace choices.
        h.writeState(readAll(QStringLiteral(ORVANE_TEST_DATA_DIR "/state/golden_state.json")), access, refresh);
        QVERIFY(h.start());
        QTRY_VERIFY_WITH_TIMEOUT(m_server->servedCount("POST /desktop/local-runs/claim") >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->servedCount("GET /mcp/marketplace") >= 1, 20000);
        QVERIFY(m_server->servedCount("POST /desktop/agents/register") >= 1);
        QCOMPARE(m_server->heldCount("GET /me"), 1);
        m_server->release("GET /me");
        QTRY_VERIFY_WITH_TIMEOUT(h.home->balance()->isKnown(), 20000);

        QVERIFY(h.session()->isSignedIn());
        QCOMPARE(h.home->error(), QString());
        QCOMPARE(h.home->balance()->rub(), 25000);
        QCOMPARE(h.home->projects()->model()->rowCount(), 2);
        QCOMPARE(h.home->mcpServers()->list().size(), 2);
        QCOMPARE(m_server->refreshCount(), 1);
        QCOMPARE(m_server->refusedRefreshCount(), 0);
        QVERIFY2(m_server->unrouted().isEmpty(), m_server->unrouted().join(", ").constData());

        // What the next start reads: the renewed pair and all the data.
        QTRY_VERIFY_WITH_TIMEOUT(h.reload().token == h.session()->token(), 5000);
        const AppSnapshot stored = h.reload();
        QVERIFY(stored.token != access);
        QCOMPARE(stored.refreshToken, h.session()->refreshToken());
        QCOMPARE(stored.projects.size(), 2);
        QCOMPARE(stored.mcpServers.size(), 2);
        QCOMPARE(stored.enabledMarketplaceMcpServerIds.size(), 3);
    }

    void aRunLongerThanItsAccessTokenDeliversEveryEvent()
    {
        const QString link = m_work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli"));
        QFile::remove(link);
        QVERIFY(QFile::link(kFakeEngines + QStringLiteral("two_halves.py"), link));
        const QByteArray events = "POST /projects/s-run/local-runs/run-7/events";
        const QByteArray completion = "PATCH /projects/s-run/local-runs/run-7";
        m_server->route(events, ScriptedReply::json(200, R"({"ok": true})"));
        m_server->route(completion, ScriptedReply::json(200, R"({"status": "completed"})"));

        SessionTokens tokens(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens.set(access, refresh);
        LocalProject project;
        project.id = QStringLiteral("local-run");
        project.title = QStringLiteral("Долгий запуск");
        project.path = m_work.filePath(QStringLiteral("projects/run"));
        project.serverProjectId = QStringLiteral("s-run");
        QVERIFY(QDir().mkpath(project.path + QStringLiteral("/.orvane-home/skills/.system")));
        LocalRunCredentials credentials;
        credentials.runId = QStringLiteral("run-7");
        credentials.proxyToken = QStringLiteral("proxy-secret");
        credentials.proxyBaseUrl = QStringLiteral("http://127.0.0.1:9/proxy/");
        credentials.model = QStringLiteral("orvane-test");

        // The one client the run holds from its start to its end.
        LocalAgent agent(std::make_shared<ApiClient>(&tokens, ApiClient::defaultOptions()));
        auto run = agent.run(credentials, {}, project, QStringLiteral("работай"), QStringLiteral("chat"));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->servedBodies(events).join().contains("шаг 3"), 20000);
        // The access token's life ends in the middle of the run.
        m_server->expireAccessTokens();
        QVERIFY(QFile(project.path + QStringLiteral("/go")).open(QIODevice::WriteOnly));
        const auto outcome = runToEnd(std::move(run), 60000);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->status, QStringLiteral("completed"));

        QTRY_VERIFY_WITH_TIMEOUT(m_server->servedBodies(events).join().contains("шаг 6"), 20000);
        const QByteArray delivered = m_server->servedBodies(events).join();
        for (int step = 1; step <= 6; ++step) {
            QVERIFY2(delivered.contains(QStringLiteral("шаг %1").arg(step).toUtf8()),
                     qPrintable(QString::number(step)));
        }
        // Completed with the engine's answer.
        QCOMPARE(m_server->servedCount(completion), 1);
        QVERIFY(m_server->servedBodies(completion).constFirst().contains("готово в два приёма"));
        QVERIFY(m_server->unauthorizedCount() >= 1);
        QCOMPARE(m_server->refreshCount(), 1);
        QCOMPARE(m_server->refusedRefreshCount(), 0);
    }

    void aTaskScreenLoadThatMeetsA401WhileAPollRenewsKeepsItsTask()
    {
        m_server->route("GET /wallet", ScriptedReply::json(200, R"([{"balance_rub": 100}])"));
        m_server->route(
            "GET /tasks/t-1",
            ScriptedReply::json(
                200, R"({"id": "t-1", "project_id": "s-1", "title": "Чат", "status": "done", "task_mode": "chat"})"));
        m_server->route(
            "GET /tasks/t-1/messages",
            ScriptedReply::json(
                200,
                R"([{"id": "m-1", "task_id": "t-1", "role": "user", "content": "Привет", "created_at": "2024-05-02T10:00:00Z"}])"));
        m_server->route("GET /tasks/t-1/subtasks", ScriptedReply::json(200, R"([])"));
        m_server->route("GET /task-prompts", ScriptedReply::json(200, R"({})"));

        SessionTokens tokens(&ApiClient::renewWithDefaultOptions);
        const auto [access, refresh] = m_server->issuePair();
        tokens.set(access, refresh);
        m_server->expireAccessTokens();
        // The poll meets the 401 first; its renewal is under way when the
        // screen's load meets its own.
        m_server->hold("POST /auth/refresh");
        const auto poller = sessionClients(&tokens, 1).front();
        auto poll = poller->getWallet();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount("POST /auth/refresh"), 1, 10000);

        QStringList missing;
        SessionTokens *shared = &tokens;
        LocalProject project;
        project.id = QStringLiteral("p-1");
        project.serverProjectId = QStringLiteral("s-1");
        project.path = m_work.filePath(QStringLiteral("projects/screen"));
        ServerTask task;
        task.id = QStringLiteral("t-1");
        task.projectId = QStringLiteral("s-1");
        task.title = QStringLiteral("Чат");
        task.taskMode = QStringLiteral("chat");
        task.status = QStringLiteral("done");
        TaskDetailViewState screen(
            nullptr, [shared] { return std::make_shared<ApiClient>(shared, ApiClient::defaultOptions()); });
        QObject::connect(&screen, &TaskDetailViewState::taskMissing, &screen,
                         [&missing](const QString &id) { missing << id; });
        QSignalSpy loaded(&screen, &TaskDetailViewState::loadFinished);
        screen.setTask(task, project);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->unauthorizedCount() >= 2, 10000);
        m_server->release("POST /auth/refresh");

        QVERIFY(runToEnd(std::move(poll)).ok());
        QVERIFY(loaded.count() > 0 || loaded.wait(20000));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
        QCOMPARE(screen.error(), QString());
        QCOMPARE(m_server->servedCount("GET /tasks/t-1"), 1);
        QCOMPARE(m_server->refreshCount(), 1);
        QCOMPARE(m_server->refusedRefreshCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionRenewal)
#include "test_session_renewal.moc"
