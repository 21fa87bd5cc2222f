// The session controller against the real orvane-devserver: sign-in and
// sign-out, a 401 renewed through /auth/refresh with the new pair saved, and
// a restored session that the server no longer knows.

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/home/app_home.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "../support/fast_api_options.h"
#include "../support/file_helpers.h"
#include "../support/saved_home.h"
#include "../support/scripted_http_server.h"
#include "../support/task_runner.h"
#include "test_devserver_harness.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// One saved project without tokens. Signing out must keep its row, while a session rejected by the
// server must take it away.
const QByteArray kOneProject = R"({
  "email": "old@example.ru",
  "projects": [
    {"id": "p-1", "title": "Магазин", "path": "/projects/shop", "server_project_id": "s-1", "created_at": "2024-05-02T10:00:00Z"}
  ]
})";

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private:
    // Clients of this test talk to the devserver.
    void useDevServer() { ApiClient::setDefaultOptionsForTests(fastApiOptions(m_server.api())); }

private Q_SLOTS:
    // Qt Test skips the test functions when this one fails, so a server that did not start is
    // reported once, with its output.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        useDevServer();
    }

    void cleanupTestCase() { ApiClient::setDefaultOptionsForTests(std::nullopt); }

    void signInKeepsTheSessionAndSignOutKeepsTheProjects()
    {
        const QString email = QStringLiteral("anna@example.ru");
        registerUser(m_http, m_server, email);

        SavedHome h;
        h.writeState(kOneProject, QString(), QString());
        QVERIFY(h.start());
        Session *session = h.session();
        QVERIFY(!session->isSignedIn());

        // A wrong password: one Russian sentence, no session, the screen usable again.
        QSignalSpy busy(session, &Session::busyChanged);
        session->signIn(email, QStringLiteral("Wrong-Passw0rd!"));
        QVERIFY(session->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), 10000);
        QVERIFY(!session->isSignedIn());
        QVERIFY2(!session->error().isEmpty() && hasCyrillic(session->error()), qPrintable(session->error()));

        QSignalSpy saved(session, &Session::sessionSaved);
        session->signIn(QStringLiteral("  ") + email + QStringLiteral(" "), kPassword);
        QVERIFY(saved.wait(10000));
        QVERIFY(session->isSignedIn());
        QVERIFY(!session->isBusy());
        QCOMPARE(session->error(), QString());
        QCOMPARE(session->emailText(), email);
        AppSnapshot stored = h.reload();
        QVERIFY(stored.token.has_value() && !stored.token->isEmpty());
        QVERIFY(stored.refreshToken.has_value() && *stored.refreshToken != *stored.token);
        QCOMPARE(stored.email, std::optional<QString>(email));
        QVERIFY(Logger::read().contains(QStringLiteral("INFO  Session set for ") + email + u'\n'));

        // The client of the moment carries the session's token.
        const auto me = runToEnd(h.home->api()->me());
        QVERIFY(me.ok());
        QCOMPARE(QString::fromStdString(me.value->value("email", std::string())), email);

        // The session's work has started: the balance is read and polled.
        QVERIFY(h.home->balanceTimer() && h.home->balanceTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(h.home->balance()->isKnown() && !h.home->balance()->isLoading(), 10000);

        saved.clear();
        session->logout();
        QVERIFY(saved.count() > 0 || saved.wait(5000));
        QVERIFY(!session->isSignedIn());
        QVERIFY(!h.home->projects()->selected().has_value());
        // Nothing is read for a signed-out window until the next sign-in.
        QVERIFY(!h.home->balanceTimer());
        QVERIFY(!h.home->balance()->isKnown());
        QCOMPARE(h.home->balance()->rub(), qint64(0));
        QCOMPARE(h.home->projects()->model()->rowCount(), 1);
        stored = h.reload();
        QVERIFY(!stored.token.has_value());
        QVERIFY(!stored.refreshToken.has_value());
        QCOMPARE(stored.projects.size(), 1);
        QVERIFY(Logger::read().contains(QStringLiteral("INFO  Logout\n")));
    }

    void registrationAndLoginAnswers()
    {
        ScriptedHttpServer scripted;
        QVERIFY(scripted.isListening());
        ApiClientOptions o;
        o.baseUrl = scripted.baseUrl();
        o.retryPauses = {std::chrono::milliseconds(1)};
        ApiClient::setDefaultOptionsForTests(o);
        // Whatever the signed-in work asks besides the scripted answers.
        scripted.setFallback(ScriptedReply::json(200, R"({"email": "token@example.ru"})"));

        SavedHome h;
        QVERIFY(h.start());
        Session *session = h.session();

        // The policy refuses before any request, and only when registering.
        session->registerAccount(QStringLiteral("anna@example.ru"), QStringLiteral("Short1!"));
        QVERIFY(!session->isBusy());
        QCOMPARE(session->error(), QStringLiteral("Пароль должен быть не короче 12 символов."));
        session->registerAccount(QStringLiteral("anna@example.ru"), QStringLiteral("Xx1!ANNA-secret"));
        QCOMPARE(session->error(), QStringLiteral("Пароль не должен содержать имя из email."));
        QVERIFY(scripted.requests().isEmpty());

        // The backend wants the address confirmed: a notice, still signed out.
        scripted.enqueue(ScriptedReply::json(200, R"({"status": "verification_required", "user": {}})"));
        QSignalSpy verification(session, &Session::verificationRequired);
        session->registerAccount(QStringLiteral("anna@example.ru"), QStringLiteral("Quartz-River-42!x"));
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), 10000);
        QCOMPARE(verification.count(), 1);
        QCOMPARE(session->notice(), QStringLiteral("Аккаунт создан. Мы отправили письмо для подтверждения email."));
        QVERIFY(!session->isSignedIn());
        QCOMPARE(scripted.requests().size(), 1);

        // No token at all: the error says so and nobody is signed in.
        scripted.enqueue(ScriptedReply::json(200, R"({"user": {"email": "anna@example.ru"}})"));
        session->signIn(QStringLiteral("anna@example.ru"), QStringLiteral("short"));
        QTRY_VERIFY_WITH_TIMEOUT(!session->isBusy(), 10000);
        QCOMPARE(session->error(), humanError(QStringLiteral("Access token is missing")));
        QVERIFY(!session->isSignedIn());

        // `token` alone signs in; it also stands for the missing refresh token.
        scripted.enqueue(ScriptedReply::json(200, R"({"token": "tok-1", "user": {"email": "token@example.ru"}})"));
        QSignalSpy saved(session, &Session::sessionSaved);
        session->signIn(QStringLiteral("anna@example.ru"), QStringLiteral("short"));
        QVERIFY(saved.wait(10000));
        QVERIFY(session->isSignedIn());
        QCOMPARE(session->token(), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(session->refreshToken(), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(session->emailText(), QStringLiteral("token@example.ru"));
        h.home.reset();
        useDevServer();
    }

    void a401IsRenewedAndTheNewPairSaved()
    {
        const QString email = QStringLiteral("boris@example.ru");
        const Account account = registerUser(m_http, m_server, email);
        QVERIFY(!account.refresh.isEmpty());

        // A saved session whose access token the server no longer accepts.
        SavedHome h;
        h.writeState(R"({"email": "boris@example.ru"})", QStringLiteral("expired-access-token"), account.refresh);
        QVERIFY(h.start());
        Session *session = h.session();
        QSignalSpy saved(session, &Session::sessionSaved);
        // Start-up validates the session: /me answers 401, /auth/refresh gives a new pair.
        QVERIFY(saved.wait(10000));
        QVERIFY(session->isSignedIn());
        QVERIFY(*session->token() != QStringLiteral("expired-access-token"));
        QVERIFY(*session->refreshToken() != account.refresh);

        const AppSnapshot stored = h.reload();
        QCOMPARE(stored.token, session->token());
        QCOMPARE(stored.refreshToken, session->refreshToken());
        // The old refresh token was used up by the renewal.
        const Answer reuse = m_http.call("POST", m_server.api() + QStringLiteral("/auth/refresh"),
                                         QJsonObject{{QStringLiteral("refresh_token"), account.refresh}});
        QCOMPARE(reuse.status, 401);
        QVERIFY(runToEnd(h.home->api()->me()).ok());
    }

    void aRestartAfterTheAccessTokenExpiredStaysSignedIn()
    {
        // Access tokens that live a second, as on a strict production server.
        DevServer strict;
        QVERIFY2(strict.start({QStringLiteral("--access-ttl"), QStringLiteral("1")}), strict.lastOutput.constData());
        ApiClient::setDefaultOptionsForTests(fastApiOptions(strict.api()));
        const Account account = registerUser(m_http, strict, QStringLiteral("vera@example.ru"));
        const QString projectId = createProject(m_http, strict, account, QStringLiteral("Магазин"));
        QVERIFY(!projectId.isEmpty());
        // The person comes back after the token has expired.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_http.call("GET", strict.api() + QStringLiteral("/me"), QByteArray(), account.access).status, 401, 15000);

        SavedHome h;
        h.writeState(QStringLiteral(R"({"email": "vera@example.ru", "projects": [{"id": "p-1", "title": "Магазин",
 "path": "/projects/shop", "server_project_id": "%1", "created_at": "2024-05-02T10:00:00Z"}],
 "mcp_servers": [{"id": "mcp-files", "name": "Файлы", "transport": "stdio", "enabled": true, "command": "npx",
 "args": ["-y", "@scope/files"], "env": {}, "url": "", "bearer_token_env_var": ""}]})")
                         .arg(projectId)
                         .toUtf8(),
                     account.access, account.refresh);
        QVERIFY(h.start());
        QTRY_VERIFY_WITH_TIMEOUT(h.home->balance()->isKnown(), 20000);
        QVERIFY(h.session()->isSignedIn());
        QCOMPARE(h.home->error(), QString());
        QCOMPARE(h.home->projects()->model()->rowCount(), 1);
        QCOMPARE(h.home->mcpServers()->list().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(h.reload().refreshToken == h.session()->refreshToken(), 5000);
        QVERIFY(h.reload().refreshToken != account.refresh);
        QCOMPARE(h.reload().projects.size(), 1);
        h.home.reset();
        useDevServer();
    }

    void aSessionTheServerDoesNotKnowIsReset()
    {
        SavedHome h;
        h.writeState(kOneProject, QStringLiteral("unknown-access"), QStringLiteral("unknown-refresh"));
        QVERIFY(h.start());
        Session *session = h.session();
        QVERIFY(session->isSignedIn()); // used at once, before the server answers
        QCOMPARE(h.home->projects()->model()->rowCount(), 1);
        // A run without a screen has cached an event of its task.
        h.home->runs()->addEvent(QStringLiteral("t-running"),
                                 ProcessEvent(QStringLiteral("running"), QStringLiteral("Идёт работа")));
        h.home->runs()->flushEvents(QStringLiteral("t-running"));

        QTRY_VERIFY_WITH_TIMEOUT(!session->isSignedIn(), 10000);
        QCOMPARE(session->error(), Session::kStaleSessionMessage);
        QCOMPARE(h.home->error(), Session::kStaleSessionMessage);
        QCOMPARE(h.home->projects()->model()->rowCount(), 0);
        // Runs go on through a reset, and so do their cached events.
        QCOMPARE(h.home->runs()->taskEvents(QStringLiteral("t-running")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!h.reload().token.has_value(), 5000);
        const AppSnapshot stored = h.reload();
        QVERIFY(stored.projects.isEmpty());
        QVERIFY(!stored.email.has_value());
        QVERIFY(Logger::read().contains(QStringLiteral("WARN  Session validation failed: ")));
        // The balance poll runs again, signed out.
        QVERIFY(h.home->balanceTimer());
    }

private:
    // Server and HTTP client live as long as the test object, so every test function uses the same
    // server process.
    DevServer m_server;
    Http m_http;
};

// Runs on a QCoreApplication, which gives the signals and network calls an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
