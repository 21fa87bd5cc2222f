// orvane-devserver across its settings and restarts: token lifetimes, e-mail verification, persistence, config.
#include "test_devserver_harness.h"

#include <QFile>
#include <QtTest>

using namespace orvane::testing;

// Each case starts a devserver process of its own and judges it from outside, by its HTTP answers,
// exit code and data files. The cases share no state, so each can run alone. The usual path is to
// start the server with flags or a config file, register an account, and call routes with that
// account's access token. Two cases stop the server and start it again on the same data folder,
// and the table of bad settings runs the binary directly because there the process has to exit.
class DevServerLifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one session through expiry and two renewals. The order matters, because each refresh
    // token is good for a single use and the later checks depend on which ones are already spent.
    void accessTokenExpiresAndRefreshRotates()
    {
        DevServer server;
        // Long enough that a busy machine still uses each new token well within it.
        QVERIFY2(server.start({QStringLiteral("--access-ttl"), QStringLiteral("10")}), server.lastOutput.constData());
        Http http;
        const Account session = registerUser(http, server, QStringLiteral("erin@example.org"));
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/me"), QByteArray(), session.access).status, 200);

        // The short lifetime runs out: the client then sees the renewal road.
        QTRY_COMPARE_WITH_TIMEOUT(
            http.call("GET", server.api() + QStringLiteral("/me"), QByteArray(), session.access).status, 401, 60000);
        // An expired token stays expired, so once the loop above has seen 401 a further call can
        // read the error text without a race.
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/me"), QByteArray(), session.access).errorText(),
                 QStringLiteral("invalid token"));

        const QString refreshUrl = server.api() + QStringLiteral("/auth/refresh");
        const Answer renewed =
            http.call("POST", refreshUrl, QJsonObject{{QStringLiteral("refresh_token"), session.refresh}});
        QCOMPARE(renewed.status, 200);
        const QString access = renewed.object().value(QStringLiteral("access_token")).toString();
        const QString refresh = renewed.object().value(QStringLiteral("refresh_token")).toString();
        QVERIFY(!access.isEmpty());
        // Rotation: the renewal must hand out a different refresh token, not only a fresh access
        // token.
        QVERIFY(refresh != session.refresh);
        QCOMPARE(renewed.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
                 session.email);
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/me"), QByteArray(), access).status, 200);

        // A used refresh token is spent; the new one works once too.
        const Answer reused =
            http.call("POST", refreshUrl, QJsonObject{{QStringLiteral("refresh_token"), session.refresh}});
        QCOMPARE(reused.status, 401);
        QCOMPARE(reused.errorText(), QStringLiteral("invalid token"));
        // This must come after the replay of the spent token above: it shows that the replay did
        // not cancel the token issued in its place.
        QCOMPARE(http.call("POST", refreshUrl, QJsonObject{{QStringLiteral("refresh_token"), refresh}}).status, 200);
        QCOMPARE(http.call("POST", refreshUrl, QJsonObject{{QStringLiteral("refresh_token"), refresh}}).status, 401);
        // No value, or an access token in place of a refresh token, renews nothing.
        QCOMPARE(http.call("POST", refreshUrl, QByteArray("{}")).status, 401);
        // Both kinds of token go to the same route, so the server has to tell them apart and not
        // merely recognise a token it issued.
        QCOMPARE(http.call("POST", refreshUrl, QJsonObject{{QStringLiteral("refresh_token"), access}}).status, 401);
    }

    // With the flag on, registering creates the account but opens no session. The same credentials
    // are then tried before and after activation, so only the state of the account can explain the
    // different answers.
    void registrationCanRequireVerification()
    {
        DevServer server;
        QVERIFY2(server.start({QStringLiteral("--require-verification")}), server.lastOutput.constData());
        Http http;
        const QJsonObject credentials{{QStringLiteral("email"), QStringLiteral("fred@example.org")},
                                      {QStringLiteral("password"), kPassword}};
        const Answer registered = http.call("POST", server.api() + QStringLiteral("/auth/register"), credentials);
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.object().value(QStringLiteral("status")).toString(),
                 QStringLiteral("verification_required"));
        // The 201 alone would not show this: a client must not get a session by the side door of
        // registration.
        QVERIFY(!registered.object().contains(QStringLiteral("access_token")));

        const Answer early = http.call("POST", server.api() + QStringLiteral("/auth/login"), credentials);
        QCOMPARE(early.status, 403);
        QCOMPARE(early.errorText(), QStringLiteral("user is not active"));
        // Starts at a value that is not success, so the check below passes only if the admin
        // command really reported 0.
        int code = -1;
        server.admin({QStringLiteral("activate-user"), QStringLiteral("--email"), QStringLiteral("fred@example.org")},
                     &code);
        QCOMPARE(code, 0);
        // Activation takes effect in the running server; there is no restart between the admin
        // command and this login.
        QCOMPARE(http.call("POST", server.api() + QStringLiteral("/auth/login"), credentials).status, 200);
    }

    // Fills one account with a project, a task, a run and an event, restarts the server on the
    // same folder, and reads each of them back with the token issued before the restart.
    void everythingSurvivesARestart()
    {
        // Declared before the server and therefore destroyed after it, so the folder outlives the
        // process that writes to it.
        QTemporaryDir dir;
        DevServer server(dir.path() + QStringLiteral("/data"));
        QVERIFY2(server.start(), server.lastOutput.constData());
        Http http;
        const Account session = registerUser(http, server, QStringLiteral("gina@example.org"));
        const QString projectId = createProject(http, server, session, QStringLiteral("Надолго"));
        const QString taskId = createTask(http, server, session, projectId, QStringLiteral("Задача"));
        // One call that leaves three traces to look for later: the run itself, 5000 taken from the
        // wallet, and a message in the task.
        const Answer run =
            http.call("POST", server.api() + QStringLiteral("/projects/%1/local-runs").arg(projectId),
                      localRunBody(QStringLiteral("x"), 5000, taskId, QStringLiteral("Сообщение")), session.access);
        QCOMPARE(run.status, 201);
        const QString runId = run.object().value(QStringLiteral("run_id")).toString();
        QCOMPARE(http.call("POST",
                           server.api() + QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId),
                           QJsonObject{{QStringLiteral("event_type"), QStringLiteral("desktop_orvane_start")}},
                           session.access)
                     .status,
                 201);

        // The same DevServer object is started twice; its data folder was fixed by the
        // constructor, so the second process opens what the first one left.
        server.stop();
        QVERIFY2(server.start(), server.lastOutput.constData());

        // The old access token, the password and every object are still there.
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/me"), QByteArray(), session.access).status, 200);
        QCOMPARE(
            http.call("POST", server.api() + QStringLiteral("/auth/login"),
                      QJsonObject{{QStringLiteral("email"), session.email}, {QStringLiteral("password"), kPassword}})
                .status,
            200);
        // The 5000 of the run is still held back after the restart: 95000 + 5000 gives the 100000
        // the account had before it.
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/wallet"), QByteArray(), session.access)
                     .array()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("balance_rub"))
                     .toInteger(),
                 qint64(95000));
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/projects/%1/tasks").arg(projectId), QByteArray(),
                           session.access)
                     .array()
                     .size(),
                 1);
        // The single message is the text passed along when the run was created; no case code posts
        // one separately.
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/tasks/%1/messages").arg(taskId), QByteArray(),
                           session.access)
                     .array()
                     .size(),
                 1);
        // The event was posted under local-runs and is read here under agent-runs, so both routes
        // must reach the same stored run.
        QCOMPARE(http.call("GET",
                           server.api() + QStringLiteral("/projects/%1/agent-runs/%2/events").arg(projectId, runId),
                           QByteArray(), session.access)
                     .array()
                     .size(),
                 1);
        QVERIFY(QFile::exists(dir.path() + QStringLiteral("/data/devserver.sqlite")));
    }

    // Checks that values from the file reach three separate routes: the prompts, the marketplace
    // and the opening balance.
    void configFileSetsPromptsMarketplaceAndMoney()
    {
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("{\"starting_balance_rub\": 500, \"task_prompts\": {\"chat\": \"Отвечай коротко.\"}, "
                     "\"marketplace\": [{\"id\": \"m1\", \"name\": \"Модуль\", \"url\": \"http://127.0.0.1:9/mcp\", "
                     "\"tools\": []}]}");
        // Closing flushes QFile's buffer; the server is another process and would otherwise find
        // an empty or partial file.
        config.close();
        DevServer server;
        QVERIFY2(server.start({QStringLiteral("--config"), config.fileName()}), server.lastOutput.constData());
        Http http;
        const Account session = registerUser(http, server, QStringLiteral("hugo@example.org"));
        // Compares the whole object, so a built-in prompt listed beside the configured one would
        // fail here.
        QCOMPARE(
            http.call("GET", server.api() + QStringLiteral("/task-prompts"), QByteArray(), session.access).object(),
            QJsonObject({{QStringLiteral("chat"), QStringLiteral("Отвечай коротко.")}}));
        const QJsonArray modules =
            http.call("GET", server.api() + QStringLiteral("/mcp/marketplace"), QByteArray(), session.access).array();
        QCOMPARE(modules.size(), 1);
        QCOMPARE(modules.at(0).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("m1"));
        // No run was started, so nothing has been reserved and the balance is exactly the
        // configured 500.
        QCOMPARE(http.call("GET", server.api() + QStringLiteral("/wallet"), QByteArray(), session.access)
                     .array()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("balance_rub"))
                     .toInteger(),
                 qint64(500));
    }

    // Each row has one fault only: either a bad config with no extra flags, or the valid config {}
    // with a bad flag. That way the refusal can have just one cause.
    void badConfigOrFlagsStopTheStart_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("flags");
        QTest::newRow("not json") << QByteArray("{") << QStringList();
        // The member is misspelt on purpose. Ignoring it would leave the default lifetime in force
        // without a word, so an unknown name has to stop the start.
        QTest::newRow("unknown member") << QByteArray(R"({"acces_ttl_seconds": 5})") << QStringList();
        QTest::newRow("too few rounds") << QByteArray(R"({"password_rounds": 1000})") << QStringList();
        // The text is a usable number, but a string where a number belongs is refused and not
        // converted.
        QTest::newRow("wrong type") << QByteArray(R"({"port": "80"})") << QStringList();
        QTest::newRow("unknown flag") << QByteArray("{}") << QStringList{QStringLiteral("--fast")};
        QTest::newRow("zero lifetime") << QByteArray("{}")
                                       << QStringList{QStringLiteral("--access-ttl"), QStringLiteral("0")};
    }

    // Uses QProcess directly, since the expected result is an exit code from a process that ends
    // by itself.
    void badConfigOrFlagsStopTheStart()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, flags);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        QProcess process;
        // The row's flags come last, after a complete and valid command line, so they are the only
        // addition to it.
        process.start(serverBinary(),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                  dir.filePath(QStringLiteral("d")), QStringLiteral("--config"), file.fileName()}
                          + flags);
        // A server that accepted the settings would go on running, and the case would then fail
        // here after 20 seconds.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
    }

    // Starts twice with the same flag on one folder: the first start writes the account file, the
    // second must leave it as it was.
    void demoAccountIsSeededOnce()
    {
        QTemporaryDir dir;
        DevServer server(dir.path());
        QVERIFY2(server.start({QStringLiteral("--seed-demo")}), server.lastOutput.constData());
        QFile file(dir.filePath(QStringLiteral("demo-account.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        // Masks the two read bits and expects nothing left: the file holds a password in plain
        // text, so neither the group nor other users may read it.
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        // Takes everything after the first "password: " and trims the line end, so "password: abc"
        // with a newline gives "abc". Without that label the result is empty and the length check
        // fails.
        const QString password = text.section(QStringLiteral("password: "), 1).trimmed();
        QVERIFY(password.size() >= 12);
        Http http;
        QCOMPARE(http.call("POST", server.api() + QStringLiteral("/auth/login"),
                           QJsonObject{{QStringLiteral("email"), QStringLiteral("demo@orvane.local")},
                                       {QStringLiteral("password"), password}})
                     .status,
                 200);
        server.stop();
        QVERIFY2(server.start({QStringLiteral("--seed-demo")}), server.lastOutput.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Equal text means the password was not drawn again, so a login noted down after the first
        // start stays the one on file.
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }
};

// Creates a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(DevServerLifecycleTest)
#include "test_devserver_lifecycle.moc"
