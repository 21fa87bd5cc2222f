// The REST side of orvane-devserver, exercised over HTTP against the real binary.
#include "test_devserver_harness.h"

#include <QFile>
#include <QtTest>

using namespace orvane::testing;

// Drives the HTTP interface of a running server process from the outside and checks status codes,
// JSON bodies and wallet balances. Qt Test calls initTestCase() first, which starts the server and
// registers Alice; the other slots then run against that one process and share its data. Since
// Alice's balance and projects carry over from slot to slot, the tests compare with values read
// just before the action or register a fresh user where absolute numbers matter. Slots ending in
// _data fill the table for the slot of the same name, which runs once per row. The small helpers
// above the slots wrap the wallet, run creation and model proxy requests.
class DevServerTest : public QObject
{
    Q_OBJECT

private:
    // One server serves the whole class, so accounts, projects and runs made by one slot are still
    // there for the next. An e-mail address can therefore be registered just once across all
    // slots.
    DevServer m_server;
    Http m_http;
    // Filled in initTestCase() and used as the default caller afterwards. Some slots leave runs
    // open that still hold part of her money, so her balance must not be compared with a fixed
    // number.
    Account m_alice;

    QString api(const QString &path) const { return m_server.api() + path; }

    // Reads balance_rub of the first wallet in the list. QJsonArray::at() gives an undefined value
    // for an empty list, and the chain then ends in -1, so an answer without a balance doesn't
    // look like an empty wallet.
    qint64 balance(const Account &session)
    {
        const Answer wallet = m_http.call("GET", api(QStringLiteral("/wallet")), QByteArray(), session.access);
        return wallet.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger(-1);
    }

    // Creates a run as Alice and hands back the answer, which holds the run id and the proxy
    // credentials. A wrong status is recorded as a test failure, but the answer is still returned
    // and the caller goes on.
    QJsonObject createRun(const QString &projectId, const QJsonObject &body, int expectStatus = 201)
    {
        const Answer answer =
            m_http.call("POST", api(QStringLiteral("/projects/%1/local-runs").arg(projectId)), body, m_alice.access);
        // QCOMPARE leaves its function with a bare return when it fails, which does not compile in
        // a function that returns a value. The lambda returns void and gives the macro something
        // to return from.
        [&] { QCOMPARE(answer.status, expectStatus); }();
        return answer.object();
    }

    // Sends one user message to the model through the proxy. The credentials are the object
    // answered when the run was created: the model name is taken from it, and the whole object
    // goes on to askProxy().
    Answer proxy(const QJsonObject &credentials, const QString &prompt)
    {
        const QJsonObject request{{QStringLiteral("model"), credentials.value(QStringLiteral("orvane_model"))},
                                  {QStringLiteral("input"),
                                   QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                          {QStringLiteral("content"), prompt}}}}};
        return askProxy(m_http, credentials, request);
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them when it fails, so nothing below has
    // to check that the server is up or that Alice has a token.
    void initTestCase()
    {
        // The server has to run before registerUser() can reach it. If start() reports failure,
        // the server's last output becomes the failure message.
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        m_alice = registerUser(m_http, m_server, QStringLiteral("alice@example.org"));
        QVERIFY(!m_alice.access.isEmpty());
    }

    // The rows hold the full path from the root, since one of them lies outside the API prefix.
    void unknownRoutesAnswerJson_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The method is wrapped in QByteArray because Qt Test turns a plain string literal into a
        // QString. That suits the error column but would not match the type of the method column.
        QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/api/v1/nothing") << 404 << "not found";
        QTest::newRow("outside the api") << QByteArray("GET") << QStringLiteral("/index.html") << 404 << "not found";
        // An id that cannot be parsed answers just as an unknown one does, with 404 and not 400.
        QTest::newRow("id that is no uuid")
            << QByteArray("GET") << QStringLiteral("/api/v1/tasks/1") << 404 << "not found";
        // The path exists and the method does not fit it, which is told apart from an unknown path
        // by 405.
        QTest::newRow("wrong method") << QByteArray("PUT") << QStringLiteral("/api/v1/projects") << 405
                                      << "method not allowed";
    }

    void unknownRoutesAnswerJson()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Cuts the 7 characters of "/api/v1" off the base address, leaving scheme, host and port,
        // so that the row's full path can be appended. A longer or shorter prefix would need
        // another number here.
        const QString origin = m_server.api().chopped(7);
        // Alice's valid token goes along, so a 404 or 405 comes from the routing and not from a
        // missing login.
        const Answer answer = m_http.call(method, origin + path, QByteArray(), m_alice.access);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.errorText(), error);
    }

    // The rows rely on the account that initTestCase() registered with kPassword. Successful rows
    // leave the error column empty, as it is not read for them.
    void loginAndMe_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("right") << "alice@example.org" << kPassword << 200 << QString();
        QTest::newRow("e-mail in another case, blanks") << "  Alice@Example.ORG " << kPassword << 200 << QString();
        QTest::newRow("wrong password") << "alice@example.org"
                                        << "Str0ng-Passw0rd?" << 401 << "invalid credentials";
        // Same status and text as for a wrong password, so the answer does not tell whether the
        // address has an account.
        QTest::newRow("unknown e-mail") << "nobody@example.org" << kPassword << 401 << "invalid credentials";
        // An empty field counts as a malformed request, hence 400 and not the 401 of a failed
        // login.
        QTest::newRow("empty password") << "alice@example.org" << QString() << 400 << "email and password are required";
    }

    // Logs in with the row's data and, on success, uses the new token for a second request to show
    // that it works and belongs to the same user.
    void loginAndMe()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Answer login =
            m_http.call("POST", api(QStringLiteral("/auth/login")),
                        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        QCOMPARE(login.status, status);
        // The status has already been compared, so from here on the expected value can select the
        // branch. A refusal must carry the error text and no token, and nothing after it applies.
        if (status != 200) {
            QCOMPARE(login.errorText(), error);
            QVERIFY(!login.object().contains(QStringLiteral("access_token")));
            return;
        }
        const QString token = login.object().value(QStringLiteral("access_token")).toString();
        // 32 bytes make 256 / 6 = 42.67 six-bit groups, rounded up to 43 characters. A length of
        // 44 would mean that padding had been added.
        QCOMPARE(token.size(), 43); // 256 random bits, base64url
        QVERIFY(!login.object().value(QStringLiteral("refresh_token")).toString().isEmpty());
        QCOMPARE(login.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
                 QStringLiteral("alice@example.org"));
        const Answer me = m_http.call("GET", api(QStringLiteral("/me")), QByteArray(), token);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.object().value(QStringLiteral("email")).toString(), QStringLiteral("alice@example.org"));
    }

    // Two error texts are told apart: a header that yields no bearer token at all, and a token
    // that is present but unknown.
    void badBearerTokens_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("error");
        QTest::newRow("no header") << QByteArray() << "missing bearer token";
        // Another authorization scheme is treated as if no token had been sent.
        QTest::newRow("not bearer") << QByteArray("Basic YWJjOmRlZg==") << "missing bearer token";
        // Blanks after the scheme do not make a token, so this row expects "missing" and not
        // "invalid".
        QTest::newRow("empty bearer") << QByteArray("Bearer   ") << "missing bearer token";
        QTest::newRow("unknown token") << QByteArray("Bearer abcdef") << "invalid token";
    }

    // Sends the Authorization header exactly as the row spells it. Http::call() takes a token
    // instead of a header, so the request is put together by hand here.
    void badBearerTokens()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, error);
        // The manager lives until the slot ends and so outlasts the reply that finish() reads.
        QNetworkAccessManager nam;
        QNetworkRequest request{QUrl(api(QStringLiteral("/wallet")))};
        // For the first row the header is left out altogether, which is a different request from
        // one with an empty header.
        if (!header.isEmpty())
            request.setRawHeader("Authorization", header);
        const Answer answer = Http::finish(nam.get(request));
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.errorText(), error);
    }

    // The refused passwords are built to break one rule each and to satisfy the others, so that
    // the error text shows which rule answered. The error column holds just a part of the message.
    // Several rows share an address, which works because a refused registration does not take it.
    void registrationPolicy_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // 11 characters with upper case, lower case, a digit and punctuation: one short of the
        // minimum of 12, with nothing else wrong.
        QTest::newRow("11 characters") << "p1@example.org"
                                       << "Abcdef1!xyz" << 400 << "password must be at least 12";
        // 4 characters that cover the required kinds plus 125 times x make 129, one above the
        // maximum of 128.
        QTest::newRow("129 characters") << "p1@example.org" << (QStringLiteral("Aa1!") + QString(125, QLatin1Char('x')))
                                        << 400 << "password must be no more than 128";
        // 13 characters, so the length is fine and the blank in the middle is the sole reason for
        // refusal.
        QTest::newRow("blank inside") << "p1@example.org"
                                      << "Abcdef1! xyzw" << 400 << "password must not contain whitespace";
        // U+00A0 is not ASCII, so a check for the plain space, tab and newline would let it
        // through. The rule has to cover Unicode white space.
        QTest::newRow("no-break space") << "p1@example.org" << QStringLiteral("Abcdef1!\u00a0xyzw") << 400
                                        << "password must not contain whitespace";
        // Exactly 12 characters, which passes the length check and leaves the missing digit as the
        // reason. The next row does the same for punctuation.
        QTest::newRow("no digit") << "p1@example.org"
                                  << "Abcdefgh!xyz" << 400 << "password must include";
        QTest::newRow("no punctuation") << "p1@example.org"
                                        << "Abcdefgh1xyz" << 400 << "password must include";
        QTest::newRow("no upper case") << "p1@example.org"
                                       << "abcdefgh1!xyz" << 400 << "password must include";
        // The part before the @ is "marina" and the password has it in capitals, so the comparison
        // must ignore case.
        QTest::newRow("e-mail name inside") << "marina@example.org"
                                            << "xxMARINAxx1!A" << 400 << "password must not contain the email name";
        // "ann" appears in the password too, yet a name of three letters is too short to be held
        // against it. With 2 + 3 + 4 + 3 = 12 characters this row also shows that the minimum
        // length itself is accepted.
        QTest::newRow("three-letter name is fine") << "ann@example.org"
                                                   << "xxANNxxxx1!a" << 201 << QString();
        // The only capital is a Cyrillic one, so upper and lower case must be judged by Unicode
        // and not by A to Z. Without that the row would fail for lack of upper case.
        QTest::newRow("cyrillic letters") << "p2@example.org" << QStringLiteral("Пароль1!абвг") << 201 << QString();
        // Differs from Alice's registered address in case alone and must collide with it. This is
        // a conflict with stored data, hence 409 where the other refusals give 400.
        QTest::newRow("taken e-mail") << "ALICE@example.org" << kPassword << 409 << "duplicate key";
        // The null QString is sent as an empty JSON string, so the key is there and its value is
        // blank.
        QTest::newRow("missing password") << "p3@example.org" << QString() << 400 << "email and password";
        QTest::newRow("not an e-mail") << "p3.example.org" << kPassword << 400 << "invalid email";
    }

    // Registers with the row's data and, for a request refused with 400, tries to log in with the
    // same data. The rows expecting 201 leave real accounts on the server, so their addresses
    // cannot be used by another slot.
    void registrationPolicy()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Answer answer =
            m_http.call("POST", api(QStringLiteral("/auth/register")),
                        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        QCOMPARE(answer.status, status);
        if (status == 201) {
            QCOMPARE(answer.object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
            QVERIFY(!answer.object().value(QStringLiteral("access_token")).toString().isEmpty());
            // A successful registration logs the user in at once, which the access token shows.
            // There is no error text to compare, so the row ends here.
            return;
        }
        // Matches a part of the message because the rows give only its telling words.
        QVERIFY2(answer.errorText().contains(error), qPrintable(answer.errorText()));
        // A refused registration leaves no account behind.
        if (status == 400) {
            // The 409 row stays out of this check: its address and password are Alice's own, so
            // the login would rightly succeed.
            const Answer login =
                m_http.call("POST", api(QStringLiteral("/auth/login")),
                            QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
            // Login answers 400 for the row with the empty password, before it comes to
            // credentials, and 401 for an account that does not exist.
            QVERIFY(login.status == 401 || login.status == 400);
        }
    }

    // Asks for a known and for an unregistered address. Both must get the same status and body, or
    // the answer would reveal who has an account.
    void forgotPasswordAnswersAlike()
    {
        for (const QString &email : {QStringLiteral("alice@example.org"), QStringLiteral("ghost@example.org")}) {
            const Answer answer = m_http.call("POST", api(QStringLiteral("/auth/forgot-password")),
                                              QJsonObject{{QStringLiteral("email"), email}});
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        }
    }

    // Follows a project and one task from creation to deletion. The task returned on creation
    // serves as the reference for the later reads.
    void projectsAndTasks()
    {
        const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("Сайт"));
        QVERIFY(QUuid::fromString(projectId).isNull() == false);
        const Answer created = m_http.call("POST", api(QStringLiteral("/projects/%1/tasks").arg(projectId)),
                                           QJsonObject{{QStringLiteral("title"), QStringLiteral("Главная")},
                                                       {QStringLiteral("description"), QStringLiteral("Описание")},
                                                       {QStringLiteral("task_mode"), QStringLiteral("chat")}},
                                           m_alice.access);
        QCOMPARE(created.status, 201);
        // Creation wraps the task in a "task" member, while reading it by id returns the bare
        // object.
        const QJsonObject task = created.object().value(QStringLiteral("task")).toObject();
        QCOMPARE(task.value(QStringLiteral("status")).toString(), QStringLiteral("discussion"));
        QCOMPARE(task.value(QStringLiteral("task_mode")).toString(), QStringLiteral("chat"));
        QCOMPARE(task.value(QStringLiteral("project_id")).toString(), projectId);
        QCOMPARE(task.value(QStringLiteral("description")).toString(), QStringLiteral("Описание"));
        const QString taskId = task.value(QStringLiteral("id")).toString();

        const Answer list =
            m_http.call("GET", api(QStringLiteral("/projects/%1/tasks").arg(projectId)), QByteArray(), m_alice.access);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.array().size(), 1);
        // Compares the whole object, so the list must give the same fields and values as the
        // answer to the creation, with none added or dropped. The read by id below is held to the
        // same.
        QCOMPARE(list.array().at(0).toObject(), task);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/") + taskId), QByteArray(), m_alice.access).object(),
                 task);
        // A new task starts with neither messages nor subtasks, although it was created with a
        // description.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/%1/messages").arg(taskId)), QByteArray(), m_alice.access)
                     .array()
                     .size(),
                 0);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/%1/subtasks").arg(taskId)), QByteArray(), m_alice.access)
                     .array()
                     .size(),
                 0);

        QCOMPARE(m_http.call("DELETE", api(QStringLiteral("/tasks/") + taskId), QByteArray(), m_alice.access).status,
                 204);
        // A deleted task answers like one that never existed. The read comes before the project is
        // deleted, so the 404 is due to the task's own deletion.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/") + taskId), QByteArray(), m_alice.access).status, 404);
        QCOMPARE(
            m_http.call("DELETE", api(QStringLiteral("/projects/") + projectId), QByteArray(), m_alice.access).status,
            204);
        // Asking for the tasks of a deleted project gives 404 and not an empty list.
        const Answer gone =
            m_http.call("GET", api(QStringLiteral("/projects/%1/tasks").arg(projectId)), QByteArray(), m_alice.access);
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.errorText(), QStringLiteral("not found"));
    }

    // P, T and R in the paths stand for Alice's project, task and run, and MINE for Bob's project;
    // the test puts the real ids in. The bodies are well formed, so that a 404 comes from the
    // ownership check and not from a failed parse.
    void otherUsersObjectsAreNotFound_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("list tasks") << QByteArray("GET") << "/projects/P/tasks" << QByteArray();
        QTest::newRow("create task") << QByteArray("POST") << "/projects/P/tasks" << QByteArray(R"({"title":"x"})");
        QTest::newRow("get task") << QByteArray("GET") << "/tasks/T" << QByteArray();
        QTest::newRow("messages") << QByteArray("GET") << "/tasks/T/messages" << QByteArray();
        QTest::newRow("subtasks") << QByteArray("GET") << "/tasks/T/subtasks" << QByteArray();
        QTest::newRow("approve") << QByteArray("POST") << "/tasks/T/plan/approve-local" << QByteArray("{}");
        QTest::newRow("delete task") << QByteArray("DELETE") << "/tasks/T" << QByteArray();
        QTest::newRow("delete project") << QByteArray("DELETE") << "/projects/P" << QByteArray();
        QTest::newRow("create run") << QByteArray("POST") << "/projects/P/local-runs"
                                    << QByteArray(R"({"prompt":"x","reserve_amount_rub":1})");
        QTest::newRow("run events") << QByteArray("GET") << "/projects/P/agent-runs/R/events" << QByteArray();
        QTest::newRow("post event") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                    << QByteArray(R"({"event_type":"x"})");
        QTest::newRow("complete run") << QByteArray("PATCH") << "/projects/P/local-runs/R"
                                      << QByteArray(R"({"status":"completed"})");
        // Here the project is the caller's own and just the task in the body is foreign. Checking
        // the project in the path is not enough; the task has to be checked as well.
        QTest::newRow("own project, other's task")
            << QByteArray("POST") << "/projects/MINE/local-runs"
            << QByteArray(R"({"prompt":"x","reserve_amount_rub":1,"task_id":"T"})");
    }

    // Bob tries to reach Alice's objects, one request per row. He must get the same 404 as for an
    // id that does not exist, and neither her data nor the two balances may change.
    void otherUsersObjectsAreNotFound()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // The objects are made anew for each row, so that a row which wrongly deletes something
        // does not spoil the next. The run stays open and keeps its reserve of 100 off Alice's
        // balance.
        const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("Чужой"));
        const QString taskId = createTask(m_http, m_server, m_alice, projectId, QStringLiteral("Чужая задача"));
        const QJsonObject run = createRun(projectId, localRunBody(QStringLiteral("x"), 100, taskId));
        // Static because the slot runs once per row, while the address can be registered only
        // once.
        static Account bob = registerUser(m_http, m_server, QStringLiteral("bob@example.org"));
        const QString bobProject = createProject(m_http, m_server, bob, QStringLiteral("Свой"));
        // Read after the setup, since creating the run has already taken its reserve from Alice.
        const qint64 aliceBefore = balance(m_alice);
        const qint64 bobBefore = balance(bob);

        QString resolved = path;
        // With a slash on both sides just the placeholder segment matches: /projects/P/tasks
        // becomes /projects/<id>/tasks. The path that ends in /P has no second slash and is
        // handled next, by cutting off the P and appending the id.
        resolved.replace(QStringLiteral("/P/"), QStringLiteral("/") + projectId + QStringLiteral("/"));
        if (resolved.endsWith(QStringLiteral("/P")))
            resolved = resolved.chopped(1) + projectId;
        resolved.replace(QStringLiteral("MINE"), bobProject);
        // The match is case-sensitive, so in /tasks/T only the last segment is replaced and
        // "/tasks" stays. The same holds for /R below.
        resolved.replace(QStringLiteral("/T"), QStringLiteral("/") + taskId);
        resolved.replace(QStringLiteral("/R"), QStringLiteral("/") + run.value(QStringLiteral("run_id")).toString());
        // The quotes are part of the pattern, so a T inside another word of the body is left
        // alone. QFETCH gave the slot its own copy, and the row's data stays as it was.
        body.replace("\"T\"", "\"" + taskId.toUtf8() + "\"");

        const Answer answer = m_http.call(method, api(resolved), body, bob.access);
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.errorText(), QStringLiteral("not found"));
        // Nothing of Alice's changed and Bob paid nothing.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/") + taskId), QByteArray(), m_alice.access).status, 200);
        // Would show 1 if the "post event" row had got through.
        QCOMPARE(m_http
                     .call("GET",
                           api(QStringLiteral("/projects/%1/agent-runs/%2/events")
                                   .arg(projectId, run.value(QStringLiteral("run_id")).toString())),
                           QByteArray(), m_alice.access)
                     .array()
                     .size(),
                 0);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/%1/subtasks").arg(taskId)), QByteArray(), m_alice.access)
                     .status,
                 200);
        // Completing the run would return the unused reserve, so a PATCH by Bob that took effect
        // would show up here as 100 more for Alice.
        QCOMPARE(balance(m_alice), aliceBefore);
        // The two rows that create a run ask for a reserve of 1, which would be missing here.
        QCOMPARE(balance(bob), bobBefore);
    }

    // One row makes model calls that cost far less than the reserve, the other makes none and must
    // get the whole 1500 back.
    void reserveAndCharge_data()
    {
        QTest::addColumn<qint64>("reserve");
        QTest::addColumn<int>("proxyCalls");
        QTest::newRow("cost below the reserve") << qint64(25000) << 3;
        QTest::newRow("no model call costs nothing") << qint64(1500) << 0;
    }

    // Follows the money of one run: the reserve leaves the wallet at creation, the proxy meters
    // tokens, and completion charges for them and returns the rest. Afterwards it repeats the
    // completion, contradicts it, and compares the usage report.
    void reserveAndCharge()
    {
        QFETCH(qint64, reserve);
        QFETCH(int, proxyCalls);
        // Counts the rows so that each gets its own address, pay1 and then pay2. A fresh user is
        // needed for the exact starting balance and for a usage report with a single entry.
        static int users = 0;
        const Account user = registerUser(m_http, m_server, QStringLiteral("pay%1@example.org").arg(++users));
        const qint64 start = balance(user);
        QCOMPARE(start, qint64(100000));
        const QString projectId = createProject(m_http, m_server, user, QStringLiteral("Деньги"));
        const Answer created = m_http.call("POST", api(QStringLiteral("/projects/%1/local-runs").arg(projectId)),
                                           localRunBody(QStringLiteral("Опиши проект"), reserve), user.access);
        QCOMPARE(created.status, 201);
        const QJsonObject credentials = created.object();
        QCOMPARE(credentials.value(QStringLiteral("max_budget_usd")).toString(), QStringLiteral("3.00"));
        QCOMPARE(credentials.value(QStringLiteral("max_turns")).toInt(), 24);
        // The reserve is taken when the run is created, before any model call: 100000 - 25000
        // leaves 75000 in the first row.
        QCOMPARE(balance(user), start - reserve);

        // Adds up what the proxy reports per call, as the reference for both the charge and the
        // usage report.
        qint64 tokens = 0;
        for (int i = 0; i < proxyCalls; ++i) {
            const Answer answer = proxy(credentials, QStringLiteral("Опиши проект подробно, пожалуйста"));
            QCOMPARE(answer.status, 200);
            const QJsonObject usage = answer.object().value(QStringLiteral("usage")).toObject();
            QVERIFY(usage.value(QStringLiteral("input_tokens")).toInteger() > 0);
            tokens += usage.value(QStringLiteral("input_tokens")).toInteger()
                + usage.value(QStringLiteral("output_tokens")).toInteger();
        }
        // 20 per 1000 tokens, rounded up by adding 999 before the integer division and capped at
        // the reserve. 1234 tokens give (24680 + 999) / 1000 = 25, a single token gives 1019 /
        // 1000 = 1, and no tokens give 999 / 1000 = 0.
        const qint64 expected = std::min(reserve, (tokens * 20 + 999) / 1000);

        const QString runPath = QStringLiteral("/projects/%1/local-runs/%2")
                                    .arg(projectId, credentials.value(QStringLiteral("run_id")).toString());
        // token_usage is deliberately an empty object. The charge expected below must come from
        // what the proxy metered, not from figures sent by the client.
        const QJsonObject completion{{QStringLiteral("status"), QStringLiteral("completed")},
                                     {QStringLiteral("summary"), QStringLiteral("ok")},
                                     {QStringLiteral("output"), QJsonObject{}},
                                     {QStringLiteral("token_usage"), QJsonObject{}}};
        const Answer done = m_http.call("PATCH", api(runPath), completion, user.access);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.object().value(QStringLiteral("charged_rub")).toInteger(), expected);
        // The unused part of the reserve is back. With a charge of 25 out of 25000, the wallet
        // returns from 75000 to 99975.
        QCOMPARE(balance(user), start - expected);

        // The client repeats a PATCH whose answer was lost: no second charge.
        QCOMPARE(m_http.call("PATCH", api(runPath), completion, user.access).status, 200);
        QCOMPARE(balance(user), start - expected);
        // The same run is now reported as failed. Repeating the same final status is accepted, but
        // changing it is a conflict, and the balance stays put in both cases.
        QJsonObject failed = completion;
        failed.insert(QStringLiteral("status"), QStringLiteral("failed"));
        const Answer conflict = m_http.call("PATCH", api(runPath), failed, user.access);
        QCOMPARE(conflict.status, 409);
        QCOMPARE(balance(user), start - expected);

        const QJsonArray rows = m_http.call("GET", api(QStringLiteral("/usage")), QByteArray(), user.access)
                                    .object()
                                    .value(QStringLiteral("by_task"))
                                    .toArray();
        // One run gives one entry, although the completion was sent more than once.
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.at(0).toObject();
        QVERIFY(!row.contains(QStringLiteral("task_title"))); // a run without a task
        QCOMPARE(row.value(QStringLiteral("project_title")).toString(), QStringLiteral("Деньги"));
        QCOMPARE(row.value(QStringLiteral("runs")).toInteger(), 1);
        // Input the cache did not hold, cached input and output add up to what was metered.
        QCOMPARE(row.value(QStringLiteral("input_tokens")).toInteger()
                     + row.value(QStringLiteral("input_cache_hit_tokens")).toInteger()
                     + row.value(QStringLiteral("output_tokens")).toInteger(),
                 tokens);
        // The report shows the amount really charged, after rounding and the cap, so it agrees
        // with the wallet.
        QCOMPARE(row.value(QStringLiteral("actual_cost_rub")).toInteger(), expected);

        // The proxy token dies with the run.
        QCOMPARE(proxy(credentials, QStringLiteral("ещё")).status, 401);
    }

    // A run whose reserve exceeds the balance must be refused as a whole: no money taken and no
    // message stored.
    void shortBalanceRefusesTheRun()
    {
        const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("Дорого"));
        const QString taskId = createTask(m_http, m_server, m_alice, projectId, QStringLiteral("Задача"));
        const qint64 before = balance(m_alice);
        // Asks for one unit more than Alice has, the smallest amount that must fail. The body also
        // carries a task message, so that there is something that could wrongly be kept.
        const Answer refused = m_http.call(
            "POST", api(QStringLiteral("/projects/%1/local-runs").arg(projectId)),
            localRunBody(QStringLiteral("x"), before + 1, taskId, QStringLiteral("Сообщение")), m_alice.access);
        QCOMPARE(refused.status, 402);
        QCOMPARE(refused.errorText(), QStringLiteral("недостаточно средств"));
        QCOMPARE(balance(m_alice), before);
        // The task message of a refused run is not stored.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/%1/messages").arg(taskId)), QByteArray(), m_alice.access)
                     .array()
                     .size(),
                 0);
    }

    // Runs a chat task from start to finish: the user's message is stored with the run, events are
    // uploaded and read back, and completion adds the assistant's reply.
    void runMessagesAndEvents()
    {
        const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("События"));
        const QString taskId = createTask(m_http, m_server, m_alice, projectId, QStringLiteral("Чат"));
        // The prompt for the model and the message shown in the task are separate values. The
        // message has blanks around it to see them trimmed, and the prompt must not turn up among
        // the messages.
        const QJsonObject run = createRun(
            projectId, localRunBody(QStringLiteral("полный промпт"), 25000, taskId, QStringLiteral("  Привет!  ")));
        const QString runId = run.value(QStringLiteral("run_id")).toString();
        QVERIFY(!QUuid::fromString(runId).isNull());
        QVERIFY(run.value(QStringLiteral("proxy_base_url")).toString().endsWith(QStringLiteral("/proxy")));

        const QStringList types{QStringLiteral("desktop_orvane_start"), QStringLiteral("desktop_orvane_stdout"),
                                QStringLiteral("desktop_orvane_completed")};
        // Each upload is finished before the next one starts, so the order of arrival is fixed and
        // can be checked below.
        for (int i = 0; i < types.size(); ++i) {
            // The payload mixes text, an explicit null, a nested object and the client's own time,
            // to show that the server stores it without reshaping it.
            const QJsonObject payload{
                {QStringLiteral("kind"), QStringLiteral("running")},
                {QStringLiteral("title"), QStringLiteral("Шаг %1").arg(i)},
                {QStringLiteral("detail"), QJsonValue::Null},
                {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("category"), QStringLiteral("command")}}},
                {QStringLiteral("created_at"), QStringLiteral("2026-12-15T08:00:0%1.000").arg(i)}};
            const Answer posted =
                m_http.call("POST", api(QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId)),
                            QJsonObject{{QStringLiteral("event_type"), types[i]},
                                        {QStringLiteral("payload"), payload},
                                        {QStringLiteral("summary"), payload.value(QStringLiteral("title"))}},
                            m_alice.access);
            QCOMPARE(posted.status, 201);
        }
        const QJsonArray events =
            m_http
                .call("GET", api(QStringLiteral("/projects/%1/agent-runs/%2/events").arg(projectId, runId)),
                      QByteArray(), m_alice.access)
                .array();
        QCOMPARE(events.size(), 3);
        // Newest first, payload stored as sent.
        QCOMPARE(events.at(0).toObject().value(QStringLiteral("event_type")).toString(), types[2]);
        // The list runs backwards, so the last of the three entries is the one posted first, with
        // i = 0. Its payload is compared next.
        QCOMPARE(events.at(2).toObject().value(QStringLiteral("event_type")).toString(), types[0]);
        const QJsonObject first = events.at(2).toObject().value(QStringLiteral("payload")).toObject();
        QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("Шаг 0"));
        // isNull() is false for a missing key, which is undefined in Qt's JSON classes. The null
        // therefore has to be stored as such and not dropped.
        QVERIFY(first.value(QStringLiteral("detail")).isNull());
        QCOMPARE(first.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("category")).toString(),
                 QStringLiteral("command"));
        // The client's time stays inside the payload as the very text that was sent. The event has
        // a created_at of its own next to it, checked in the following line.
        QCOMPARE(first.value(QStringLiteral("created_at")).toString(), QStringLiteral("2026-12-15T08:00:00.000"));
        QVERIFY(!events.at(0).toObject().value(QStringLiteral("created_at")).toString().isEmpty());

        // Completes the run with a summary and a separate assistant_response in the output, using
        // different texts so that the check below can tell which one becomes the message.
        const Answer done = m_http.call(
            "PATCH", api(QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId)),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("summary"), QStringLiteral("Готово")},
                        {QStringLiteral("output"),
                         QJsonObject{{QStringLiteral("origin"), QStringLiteral("desktop-orvane")},
                                     {QStringLiteral("exit_code"), 0},
                                     {QStringLiteral("assistant_response"), QStringLiteral("Ответ ассистента")}}},
                        {QStringLiteral("token_usage"), QJsonObject{}}},
            m_alice.access);
        QCOMPARE(done.status, 200);
        const QJsonArray messages =
            m_http.call("GET", api(QStringLiteral("/tasks/%1/messages").arg(taskId)), QByteArray(), m_alice.access)
                .array();
        // Exactly two messages, oldest first: the user's from the creation of the run and the
        // assistant's from its completion. The events do not add any.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        // Stored without the two blanks sent on either side.
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("Привет!"));
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("task_id")).toString(), taskId);
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
        // Taken from output.assistant_response; the summary "Готово" does not become a message.
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Ответ ассистента"));

        // Late events of a finished run are still kept: uploads are not awaited by the client.
        QCOMPARE(m_http
                     .call("POST", api(QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId)),
                           QJsonObject{{QStringLiteral("event_type"), QStringLiteral("desktop_orvane_stdout")}},
                           m_alice.access)
                     .status,
                 201);
    }

    // Each body has one fault and is otherwise acceptable, so that the error text names that
    // fault. Here the texts are compared in full, so rewording a server message means changing its
    // row.
    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("broken json") << QByteArray("POST") << "/projects" << QByteArray(R"({"title": )") << 400
                                     << "invalid json";
        // Valid JSON but not an object, hence a different text from the one for broken JSON.
        QTest::newRow("list body") << QByteArray("POST") << "/projects" << QByteArray(R"(["title"])") << 400
                                   << "request body must be a JSON object";
        QTest::newRow("title number") << QByteArray("POST") << "/projects" << QByteArray(R"({"title": 5})") << 400
                                      << "title must be a string";
        // A title of blanks counts as missing, although it is a string and not empty.
        QTest::newRow("title blank") << QByteArray("POST") << "/projects" << QByteArray(R"({"title": "  "})") << 400
                                     << "title is required";
        // The bytes 0xFF and 0xFE never occur in UTF-8. An ordinary literal is used because a raw
        // one would keep the escapes as text.
        QTest::newRow("invalid utf-8") << QByteArray("POST") << "/projects" << QByteArray("{\"title\": \"\xff\xfe\"}")
                                       << 400 << "invalid json";
        QTest::newRow("task title list") << QByteArray("POST") << "/projects/P/tasks"
                                         << QByteArray(R"({"title": ["a"]})") << 400 << "title must be a string";
        QTest::newRow("prompt missing") << QByteArray("POST") << "/projects/P/local-runs"
                                        << QByteArray(R"({"reserve_amount_rub": 1})") << 400 << "prompt is required";
        QTest::newRow("reserve text") << QByteArray("POST") << "/projects/P/local-runs"
                                      << QByteArray(R"({"prompt": "x", "reserve_amount_rub": "1"})") << 400
                                      << "reserve_amount_rub must be an integer";
        // A fraction is refused and not rounded, as this is an amount of money.
        QTest::newRow("reserve fraction") << QByteArray("POST") << "/projects/P/local-runs"
                                          << QByteArray(R"({"prompt": "x", "reserve_amount_rub": 1.5})") << 400
                                          << "reserve_amount_rub must be an integer";
        QTest::newRow("reserve beyond 64 bits") << QByteArray("POST") << "/projects/P/local-runs"
                                                << QByteArray(R"({"prompt": "x", "reserve_amount_rub": 1e300})") << 400
                                                << "reserve_amount_rub must be an integer";
        // This is 2^64 - 1. It fits an unsigned 64-bit number but not a signed one, whose maximum
        // is 9223372036854775807. Wrapped around it would read as -1 and give the message of the
        // next row, so the range has to be checked before the sign.
        QTest::newRow("reserve above int64")
            << QByteArray("POST") << "/projects/P/local-runs"
            << QByteArray(R"({"prompt": "x", "reserve_amount_rub": 18446744073709551615})") << 400
            << "reserve_amount_rub must be an integer";
        // A proper integer that is out of range, with its own message. Zero is allowed: the run
        // these rows work on is created with a reserve of 0.
        QTest::newRow("reserve negative") << QByteArray("POST") << "/projects/P/local-runs"
                                          << QByteArray(R"({"prompt": "x", "reserve_amount_rub": -5})") << 400
                                          << "reserve_amount_rub must not be negative";
        QTest::newRow("max_turns text") << QByteArray("POST") << "/projects/P/local-runs"
                                        << QByteArray(R"({"prompt": "x", "reserve_amount_rub": 1, "max_turns": "24"})")
                                        << 400 << "max_turns must be an integer";
        QTest::newRow("event without type") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                            << QByteArray(R"({"payload": {}})") << 400 << "event_type is required";
        QTest::newRow("payload text") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                      << QByteArray(R"({"event_type": "x", "payload": "p"})") << 400
                                      << "payload must be an object";
        // Only the three final states named in the message can be set by a PATCH.
        QTest::newRow("unknown final status")
            << QByteArray("PATCH") << "/projects/P/local-runs/R" << QByteArray(R"({"status": "done"})") << 400
            << "status must be completed, canceled or failed";
        QTest::newRow("output list") << QByteArray("PATCH") << "/projects/P/local-runs/R"
                                     << QByteArray(R"({"status": "completed", "output": []})") << 400
                                     << "output must be an object";
        // The P in this body stays a plain letter, since ids are put into the path only. The
        // request fails on the type of the list before any id matters.
        QTest::newRow("claim ids text") << QByteArray("POST") << "/desktop/local-runs/claim"
                                        << QByteArray(R"({"project_ids": "P"})") << 400
                                        << "project_ids must be a list of strings";
        QTest::newRow("claim ids numbers")
            << QByteArray("POST") << "/desktop/local-runs/claim" << QByteArray(R"({"project_ids": [1]})") << 400
            << "project_ids must be a list of strings";
        QTest::newRow("agent metadata list")
            << QByteArray("POST") << "/desktop/agents/register" << QByteArray(R"({"name": "a", "metadata": []})") << 400
            << "metadata must be an object";
        // 2 * 1024 * 1024 letters plus the JSON around them go past the size limit. The body is
        // valid JSON, so 413 can only be due to its length.
        QTest::newRow("huge body") << QByteArray("POST") << "/projects"
                                   << (QByteArray(R"({"title": ")") + QByteArray(2 * 1024 * 1024, 'a')
                                       + QByteArray(R"("})"))
                                   << 413 << "request body too large";
    }

    // Sends the faulty request and shows that it left no trace: the number of projects, the run,
    // the balance and the event list must be the same before and after.
    void malformedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Static, so the project and the run are created with the first row and serve all the
        // others. That is possible because no row may change them.
        static const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("Формат"));
        // A reserve of 0 keeps the run from holding any of Alice's money. It is never completed,
        // so it stays open for the rows that post to it or patch it.
        static const QString runId =
            createRun(projectId, localRunBody(QStringLiteral("x"), 0)).value(QStringLiteral("run_id")).toString();
        const auto projectCount = [this] {
            return m_http.call("GET", api(QStringLiteral("/projects")), QByteArray(), m_alice.access).array().size();
        };
        // Returns the answer's raw bytes, so that a change in any field of the run is noticed
        // without naming the fields.
        const auto runState = [this] {
            return m_http
                .call("GET", api(QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId)), QByteArray(),
                      m_alice.access)
                .raw;
        };
        // The three values are read after the static objects exist. For the first row the project
        // count would otherwise include the setup.
        const qsizetype projectsBefore = projectCount();
        const QByteArray runBefore = runState();
        const qint64 balanceBefore = balance(m_alice);
        QString resolved = path;
        // Two replacements are enough here, as no path of this table ends in /P or names a task.
        resolved.replace(QStringLiteral("/P/"), QStringLiteral("/") + projectId + QStringLiteral("/"));
        resolved.replace(QStringLiteral("/R"), QStringLiteral("/") + runId);
        const Answer answer = m_http.call(method, api(resolved), body, m_alice.access);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.errorText(), error);
        QCOMPARE(projectCount(), projectsBefore);
        QCOMPARE(runState(), runBefore);
        QCOMPARE(balance(m_alice), balanceBefore);
        // The rows that post an event without a type or with a text payload must not leave one
        // behind.
        QCOMPARE(m_http
                     .call("GET", api(QStringLiteral("/projects/%1/agent-runs/%2/events").arg(projectId, runId)),
                           QByteArray(), m_alice.access)
                     .array()
                     .size(),
                 0);
    }

    // Checks what the server offers before anything is configured: no task prompts and two
    // marketplace modules.
    void taskPromptsAndMarketplaceDefaults()
    {
        const Answer prompts = m_http.call("GET", api(QStringLiteral("/task-prompts")), QByteArray(), m_alice.access);
        QCOMPARE(prompts.status, 200);
        // Together with the size below this asks for an empty JSON object, {}, and not an empty
        // list or null.
        QVERIFY(prompts.json.isObject());
        QCOMPARE(prompts.object().size(), 0);
        const QJsonArray modules =
            m_http.call("GET", api(QStringLiteral("/mcp/marketplace")), QByteArray(), m_alice.access).array();
        // The position of each module is compared as well, so the list must come in a fixed order.
        QCOMPARE(modules.size(), 2);
        QCOMPARE(modules.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("site-copy"));
        QCOMPARE(modules.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("site-html"));
        for (const QJsonValue &module : modules) {
            // The port is left out of the comparison, because just the start of the address is
            // known in advance.
            QVERIFY(module.toObject()
                        .value(QStringLiteral("url"))
                        .toString()
                        .startsWith(QStringLiteral("http://127.0.0.1:")));
            QVERIFY(!module.toObject().value(QStringLiteral("tools")).toArray().isEmpty());
        }
    }

    // Takes a planned task through its states: planning, then development once approved, then done
    // when the development run completes. The command line tool creates the task and its steps,
    // the REST side does the rest. A chat task without a plan is tried at the end.
    void stagedTaskPlanAndApproval()
    {
        const QString projectId = createProject(m_http, m_server, m_alice, QStringLiteral("Этапы"));
        // Starts at a value that is not success, so that 0 has to come from the tool.
        int code = -1;
        // A step is given as one argument with parts separated by |, the title first and the
        // estimated cost last: "Вёрстка|Собрать страницу|1200" becomes the first step with a cost
        // of 1200.
        const QJsonObject task =
            m_server
                .admin({QStringLiteral("create-staged-task"), QStringLiteral("--email"), m_alice.email,
                        QStringLiteral("--project"), projectId, QStringLiteral("--title"), QStringLiteral("Лендинг"),
                        QStringLiteral("--step"), QStringLiteral("Вёрстка|Собрать страницу|1200"),
                        QStringLiteral("--step"), QStringLiteral("Тексты|Написать тексты|800")},
                       &code)
                .object();
        QCOMPARE(code, 0);
        const QString taskId = task.value(QStringLiteral("id")).toString();
        QCOMPARE(task.value(QStringLiteral("status")).toString(), QStringLiteral("planning"));

        const QJsonArray steps =
            m_http.call("GET", api(QStringLiteral("/tasks/%1/subtasks").arg(taskId)), QByteArray(), m_alice.access)
                .array();
        QCOMPARE(steps.size(), 2);
        QCOMPARE(steps.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Вёрстка"));
        // sort_order counts from 1, while the position in the list counts from 0.
        QCOMPARE(steps.at(0).toObject().value(QStringLiteral("sort_order")).toInt(), 1);
        QCOMPARE(steps.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(steps.at(0).toObject().value(QStringLiteral("estimated_cost_rub")).toInt(), 1200);
        QCOMPARE(steps.at(1).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Тексты"));

        const QString approve = QStringLiteral("/tasks/%1/plan/approve-local").arg(taskId);
        const Answer approved = m_http.call("POST", api(approve), QByteArray("{}"), m_alice.access);
        QCOMPARE(approved.status, 200);
        QCOMPARE(approved.object().value(QStringLiteral("task")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("development"));
        // Approval works only once. The second request finds the task in development and is
        // refused, although no run has been created yet.
        const Answer again = m_http.call("POST", api(approve), QByteArray("{}"), m_alice.access);
        QCOMPARE(again.status, 409);
        QCOMPARE(again.errorText(), QStringLiteral("task development is already running"));

        // A development run works through the plan and finishes the task.
        const QJsonObject run = createRun(
            projectId, localRunBody(QStringLiteral("Сделай"), 25000, taskId, QString(), QStringLiteral("development")));
        const QString runId = run.value(QStringLiteral("run_id")).toString();
        QJsonArray linked =
            m_http.call("GET", api(QStringLiteral("/tasks/%1/subtasks").arg(taskId)), QByteArray(), m_alice.access)
                .array();
        // Creating a run in development mode ties the step to it, without a further request. The
        // step then shows the run's id and state.
        QCOMPARE(linked.at(0).toObject().value(QStringLiteral("agent_run_id")).toString(), runId);
        QCOMPARE(linked.at(0).toObject().value(QStringLiteral("agent_run_status")).toString(),
                 QStringLiteral("running"));
        // Completes the run with status and summary alone; output and token_usage may be left out.
        QCOMPARE(m_http
                     .call("PATCH", api(QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId)),
                           QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                       {QStringLiteral("summary"), QStringLiteral("ok")}},
                           m_alice.access)
                     .status,
                 200);
        linked = m_http.call("GET", api(QStringLiteral("/tasks/%1/subtasks").arg(taskId)), QByteArray(), m_alice.access)
                     .array();
        // Looks at the second step, where the first was checked before, to show that completion
        // reaches the end of the plan and not just the step at its head.
        QCOMPARE(linked.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        QCOMPARE(linked.at(1).toObject().value(QStringLiteral("agent_run_status")).toString(),
                 QStringLiteral("completed"));
        // The task's own status follows from the completed run; nobody sets it.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/") + taskId), QByteArray(), m_alice.access)
                     .object()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("done"));

        // Chat tasks have no plan to approve.
        const QString chat = createTask(m_http, m_server, m_alice, projectId, QStringLiteral("Чат"));
        QCOMPARE(m_http
                     .call("POST", api(QStringLiteral("/tasks/%1/plan/approve-local").arg(chat)), QByteArray("{}"),
                           m_alice.access)
                     .status,
                 409);
        // The admin's status switch is what the task screen then reads.
        m_server.admin({QStringLiteral("set-task-status"), QStringLiteral("--task"), chat, QStringLiteral("--status"),
                        QStringLiteral("failed")},
                       &code);
        QCOMPARE(code, 0);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/tasks/") + chat), QByteArray(), m_alice.access)
                     .object()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("failed"));
    }

    // A desktop client sends its id along each time it starts, and the server must keep to it for
    // the same user. A missing id gets a new one, and an id that belongs to someone else is not
    // given out.
    void desktopAgentKeepsItsId()
    {
        const QJsonObject body{{QStringLiteral("id"), QStringLiteral("agent-123")},
                               {QStringLiteral("name"), QStringLiteral("Orvane Desktop · host")},
                               {QStringLiteral("kind"), QStringLiteral("orvane_desktop")},
                               {QStringLiteral("version"), QStringLiteral("1.0.0")},
                               {QStringLiteral("metadata"),
                                QJsonObject{{QStringLiteral("platform"), QStringLiteral("linux")},
                                            {QStringLiteral("projects"), QJsonArray{}}}}};
        // Registering answers 200 and not 201, and the same request may be repeated.
        const Answer first = m_http.call("POST", api(QStringLiteral("/desktop/agents/register")), body, m_alice.access);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.object().value(QStringLiteral("id")).toString(), QStringLiteral("agent-123"));
        QCOMPARE(m_http.call("POST", api(QStringLiteral("/desktop/agents/register")), body, m_alice.access)
                     .object()
                     .value(QStringLiteral("id"))
                     .toString(),
                 QStringLiteral("agent-123"));
        // Without an id a new one is made; another user's id is not handed over.
        QJsonObject anonymous = body;
        anonymous.remove(QStringLiteral("id"));
        const QString fresh =
            m_http.call("POST", api(QStringLiteral("/desktop/agents/register")), anonymous, m_alice.access)
                .object()
                .value(QStringLiteral("id"))
                .toString();
        // The made-up id is a UUID, while an id supplied by the client may be any text, such as
        // agent-123.
        QVERIFY(!QUuid::fromString(fresh).isNull());
        // Carol sends the very id that Alice already holds. The test leaves open which id she
        // gets, as long as it is not Alice's.
        const Account carol = registerUser(m_http, m_server, QStringLiteral("carol@example.org"));
        QVERIFY(m_http.call("POST", api(QStringLiteral("/desktop/agents/register")), body, carol.access)
                    .object()
                    .value(QStringLiteral("id"))
                    .toString()
                != QStringLiteral("agent-123"));
    }

    // Runs queued by the command line tool wait until a desktop client claims them. The test
    // covers who may claim, two claims at the same moment, the order of the queue and the empty
    // queue.
    void queueClaimsOldestRunOnce()
    {
        const Account dave = registerUser(m_http, m_server, QStringLiteral("dave@example.org"));
        const QString projectId = createProject(m_http, m_server, dave, QStringLiteral("Очередь"));
        const QString taskId = createTask(m_http, m_server, dave, projectId, QStringLiteral("Задача"));
        // Queues a run in Dave's project with the given extra arguments and returns its id, or an
        // empty string if the tool fails. Callers check for the empty string.
        const auto enqueue = [&](const QStringList &extra) {
            int code = -1;
            const QJsonObject run = m_server
                                        .admin(QStringList{QStringLiteral("enqueue-run"), QStringLiteral("--email"),
                                                           dave.email, QStringLiteral("--project"), projectId}
                                                   + extra,
                                               &code)
                                        .object();
            return code == 0 ? run.value(QStringLiteral("id")).toString() : QString();
        };
        const QString contested = enqueue({QStringLiteral("--prompt"), QStringLiteral("спорный"),
                                           QStringLiteral("--reserve"), QStringLiteral("500")});
        QVERIFY(!contested.isEmpty());
        // The reserve is taken when the run is queued, not when it is claimed: 100000 - 500 =
        // 99500.
        QCOMPARE(balance(dave), qint64(100000 - 500));

        // Someone else asking for these projects gets nothing.
        const QString claimUrl = api(QStringLiteral("/desktop/local-runs/claim"));
        const Answer stranger = m_http.call(
            "POST", claimUrl, QJsonObject{{QStringLiteral("project_ids"), QJsonArray{projectId}}}, m_alice.access);
        QCOMPARE(stranger.status, 200);
        // A foreign project is passed over silently: the answer is 200 with "run" set to null, the
        // same as for an empty queue. isNull() also requires the key to be there.
        QVERIFY(stranger.object().value(QStringLiteral("run")).isNull());

        // Two agents at once: exactly one gets the run.
        const QByteArray claim = QJsonDocument(QJsonObject{{QStringLiteral("project_ids"),
                                                            QJsonArray{QStringLiteral(" "), projectId, projectId}}})
                                     .toJson();
        // The claim lists a blank id and the same project twice; neither may upset the server or
        // hand out a second run. The second client stands for another desktop.
        Http second;
        // Both requests are started before either is waited for, so that they are under way
        // together. Finishing the first before starting the second would test nothing about the
        // race.
        QNetworkReply *a = m_http.begin("POST", claimUrl, claim, dave.access);
        QNetworkReply *b = second.begin("POST", claimUrl, claim, dave.access);
        const Answer ra = Http::finish(a);
        const Answer rb = Http::finish(b);
        QCOMPARE(ra.status, 200);
        QCOMPARE(rb.status, 200);
        const bool aGot = ra.object().value(QStringLiteral("run")).isObject();
        const bool bGot = rb.object().value(QStringLiteral("run")).isObject();
        // With two bools, unequal means that one is true and the other false. It fails both when
        // the run is given out twice and when nobody gets it.
        QVERIFY(aGot != bGot);
        const QJsonObject won = (aGot ? ra : rb).object().value(QStringLiteral("run")).toObject();
        QCOMPARE(won.value(QStringLiteral("run_id")).toString(), contested);
        QCOMPARE(won.value(QStringLiteral("project_id")).toString(), projectId);
        // The run was queued without a mode or a task: the mode falls back to "message", and
        // task_id is left out rather than sent as null.
        QCOMPARE(won.value(QStringLiteral("task_run_mode")).toString(), QStringLiteral("message"));
        QVERIFY(!won.contains(QStringLiteral("task_id")));
        // The claimant receives working proxy credentials just as if it had created the run
        // itself; the request below uses them.
        QVERIFY(!won.value(QStringLiteral("proxy_token")).toString().isEmpty());
        QCOMPARE(won.value(QStringLiteral("max_budget_usd")).toString(), QStringLiteral("3.00"));
        // The claimed run's token reaches the model.
        QCOMPARE(m_http
                     .call("POST",
                           won.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
                           QByteArray(R"({"model":"orvane","input":[{"role":"user","content":"hi"}]})"),
                           won.value(QStringLiteral("proxy_token")).toString())
                     .status,
                 200);

        // Oldest first, then nothing.
        const QString older = enqueue({QStringLiteral("--task"), taskId, QStringLiteral("--prompt"),
                                       QStringLiteral("первый"), QStringLiteral("--mode"), QStringLiteral("chat"),
                                       QStringLiteral("--reserve"), QStringLiteral("1000")});
        // Queued after the other one and without a task, so the order of the two claims below can
        // be told by their ids.
        const QString newer = enqueue({QStringLiteral("--prompt"), QStringLiteral("второй"),
                                       QStringLiteral("--reserve"), QStringLiteral("1000")});
        QVERIFY(!older.isEmpty() && !newer.isEmpty());
        const QJsonObject first =
            m_http.call("POST", claimUrl, claim, dave.access).object().value(QStringLiteral("run")).toObject();
        // The claim returns the run as it was queued, with the task, prompt and mode given to the
        // tool, and the older of the two comes first.
        QCOMPARE(first.value(QStringLiteral("run_id")).toString(), older);
        QCOMPARE(first.value(QStringLiteral("task_id")).toString(), taskId);
        QCOMPARE(first.value(QStringLiteral("prompt")).toString(), QStringLiteral("первый"));
        QCOMPARE(first.value(QStringLiteral("task_run_mode")).toString(), QStringLiteral("chat"));
        QCOMPARE(m_http.call("POST", claimUrl, claim, dave.access)
                     .object()
                     .value(QStringLiteral("run"))
                     .toObject()
                     .value(QStringLiteral("run_id"))
                     .toString(),
                 newer);
        // All three runs are claimed and none is completed, yet the queue is empty: a claimed run
        // is not offered again while it is still open.
        QVERIFY(m_http.call("POST", claimUrl, claim, dave.access).object().value(QStringLiteral("run")).isNull());
    }
};

// Provides main() with a QCoreApplication, whose event loop the network classes need, and without
// any GUI. The moc file is included after it because a class with Q_OBJECT defined in a .cpp file
// needs its generated code in the same file.
QTEST_GUILESS_MAIN(DevServerTest)
#include "test_devserver.moc"
