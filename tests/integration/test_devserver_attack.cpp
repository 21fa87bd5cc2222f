// orvane-devserver against a hostile client: bodies and connections no real client sends, money games, floods.
#include "test_devserver_harness.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>
#include <QtTest>

using namespace orvane::testing;

namespace {

const QString kHealth = QStringLiteral("/health");

// Brackets nested `depth` levels deep: "[[[...]]]".
QByteArray nested(int depth)
{
    // The innermost list is empty, so the value adds exactly `depth` levels: nested(254) is 254
    // lists inside each other in 508 bytes.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The peak resident memory of a process in KiB, from Linux's /proc; -1 where there is none.
qint64 peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is a high-water mark that does not fall when memory is given back, so a short
        // spike during a request still shows when it is read afterwards. The line holds the label,
        // blanks, the number and "kB"; cutting six characters and trimming leaves the number as
        // the first word.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The answers a raw connection received, in order: their statuses and the last body.
struct RawAnswers {
    // One entry per status line found, so comparing the whole list also catches an answer too
    // many.
    QList<int> statuses;
    QByteArray lastBody;
};

// Finds answers by the text "HTTP/1.1 " alone and does not follow Content-Length, so a body
// holding that text would be counted as another answer. Input with no answer in it gives an empty
// list and an empty body.
RawAnswers parseAnswers(const QByteArray &bytes)
{
    RawAnswers answers;
    qsizetype at = 0;
    while ((at = bytes.indexOf("HTTP/1.1 ", at)) >= 0) {
        // The marker is nine characters long, so the three after it are the status: "HTTP/1.1 413
        // ..." gives 413.
        answers.statuses.append(bytes.mid(at + 9, 3).toInt());
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n", at);
        // Without a blank line the head is still incomplete and there is no body yet. Otherwise
        // the body is provisionally everything up to the end of the bytes, and is cut back below
        // if another answer follows.
        answers.lastBody = headEnd < 0 ? QByteArray() : bytes.mid(headEnd + 4);
        const qsizetype next = bytes.indexOf("HTTP/1.1 ", at + 9);
        if (next >= 0)
            answers.lastBody.truncate(next - headEnd - 4);
        // Steps past the marker just handled; without this the loop would find the same status
        // line for ever.
        at += 9;
    }
    return answers;
}

// A connection that writes whatever a test asks for, byte for byte.
class RawClient
{
public:
    // Connecting is merely begun here. A test has to call connected() before it writes, because
    // pour() sends nothing unless the socket is already in the connected state. The address must
    // name its port, since there is no default.
    explicit RawClient(const QString &api)
    {
        const QUrl url(api);
        m_socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    }

    bool connected() { return m_socket.waitForConnected(10000); }

    // Writes `piece` again and again, `total` bytes in all, while the connection lasts.
    void pour(const QByteArray &piece, qint64 total)
    {
        // Counts bytes handed to the socket, in whole pieces, so the last one may overshoot
        // `total`. With pieces of 1 048 586 bytes and a total of 96 MiB (100 663 296), 96 pieces
        // go out, 960 bytes more than asked.
        qint64 sent = 0;
        while (sent < total && m_socket.state() == QAbstractSocket::ConnectedState) {
            // Keeps the queue short: a new piece is added while fewer than four pieces wait, so
            // under five are ever held. Queuing 96 MiB at once would also hide that the server had
            // stopped reading or had closed the connection.
            if (m_socket.bytesToWrite() < 4 * piece.size()) {
                m_socket.write(piece);
                sent += piece.size();
            } else if (!m_socket.waitForBytesWritten(10000)) {
                // A wait that fails means ten seconds without progress or a lost connection. Both
                // end the pour quietly; the test judges the outcome by the answer it reads next.
                break;
            }
            // The server may answer long before the pour is over, so whatever has arrived is
            // collected on each round.
            take();
        }
        // write() just queues the bytes, and the loop above stops once the last piece is queued.
        // This drains the queue, so the bytes have left the socket's buffer when pour() returns,
        // unless the connection ends or a wait times out.
        while (m_socket.bytesToWrite() > 0 && m_socket.state() == QAbstractSocket::ConnectedState
               && m_socket.waitForBytesWritten(10000)) {
        }
    }

    // The whole text is one piece and its size is the total, so it is written once; empty input
    // writes nothing.
    void send(const QByteArray &bytes) { pour(bytes, bytes.size()); }

    // Reads until the server has closed the connection (or 20 s pass).
    RawAnswers untilClosed()
    {
        QElapsedTimer clock;
        clock.start();
        while (m_socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < 20000) {
            // The wait is cut into slices of a second so that the 20 s limit is looked at between
            // them. Its result is not needed: a closed connection shows in the socket's state.
            // Running out of time returns normally too, so a test that cares must ask closed() as
            // well.
            m_socket.waitForReadyRead(1000);
            take();
        }
        // Picks up bytes that came in together with the close, after the last take() in the loop.
        take();
        return parseAnswers(m_received);
    }

    // Reads until one complete answer (head and its Content-Length of body) is in, or the connection ends.
    RawAnswers firstAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            take();
            const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // The name with its colon and blank is 16 characters long, so the number lies
                // between `length + 16` and the end of that line. The search is case-sensitive and
                // expects exactly this spelling. An answer without the header is not recognised as
                // complete, and the loop then runs until the connection ends or 20 s pass.
                const qsizetype length = m_received.indexOf("Content-Length: ");
                const qsizetype lineEnd = m_received.indexOf("\r\n", length);
                // A match beyond headEnd would be text in the body, not a header. For
                // "Content-Length: 34" the answer is complete once headEnd + 4 + 34 bytes are in,
                // the 4 being the blank line that ends the head.
                if (length >= 0 && length < headEnd
                    && m_received.size() >= headEnd + 4 + m_received.mid(length + 16, lineEnd - length - 16).toInt())
                    break;
            }
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                break;
            m_socket.waitForReadyRead(1000);
        }
        take();
        return parseAnswers(m_received);
    }

    // Tells the state as of the socket's last blocking call, so it is meaningful after
    // untilClosed() and not as a poll of its own.
    [[nodiscard]] bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    void take() { m_received += m_socket.readAll(); }

    QTcpSocket m_socket;
    QByteArray m_received;
};

} // namespace

// The shared server, client, account and project are set up once in initTestCase() and serve the
// tests that can live with each other's leftovers. A test that checks exact balances registers its
// own account, and one that needs its own settings or a fresh process starts its own DevServer.
// Runs started on the shared account keep their reserves, so its balance must be compared with an
// earlier reading and not with a fixed sum.
class DevServerAttackTest : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    Account m_user;
    QString m_projectId;

    QString api(const QString &path) const { return m_server.api() + path; }

    static bool healthy(Http &http, const DevServer &server)
    {
        return http.call("GET", server.api() + kHealth).status == 200;
    }

    qint64 balance(const Account &session)
    {
        const Answer wallet = m_http.call("GET", api(QStringLiteral("/wallet")), QByteArray(), session.access);
        // A failed request or an empty wallet list ends in -1 and not in 0, so it cannot pass for
        // an account that has spent everything.
        return wallet.array().at(0).toObject().value(QStringLiteral("balance_rub")).toInteger(-1);
    }

    QJsonObject startRun(const Account &session, const QString &projectId, qint64 reserve)
    {
        const Answer answer = m_http.call("POST", api(QStringLiteral("/projects/%1/local-runs").arg(projectId)),
                                          localRunBody(QStringLiteral("x"), reserve), session.access);
        // On failure QCOMPARE executes a bare `return`, which would not compile in a function that
        // returns a value; the lambda gives it a void function to leave. The test is marked as
        // failed but this function goes on and returns whatever object the answer held.
        [&] { QCOMPARE(answer.status, 201); }();
        return answer.object();
    }

    // `credentials` is the object that startRun() returned, so the request is made on behalf of
    // that run and is paid from its reserve.
    Answer askModel(const QJsonObject &credentials, const QString &prompt)
    {
        const QJsonObject request{{QStringLiteral("model"), QStringLiteral("orvane")},
                                  {QStringLiteral("input"),
                                   QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                          {QStringLiteral("content"), prompt}}}}};
        return askProxy(m_http, credentials, request);
    }

    QJsonArray adminList(const QString &what, const QString &email)
    {
        return m_server.admin({QStringLiteral("list"), what, QStringLiteral("--email"), email}).array();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs this before the first test and skips all of them if it fails, so the others
        // may rely on the account and project being there.
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        m_user = registerUser(m_http, m_server, QStringLiteral("target@example.org"));
        QVERIFY(!m_user.access.isEmpty());
        m_projectId = createProject(m_http, m_server, m_user, QStringLiteral("Мишень"));
    }

    // Nesting 60 000 levels deep used to overflow the stack in copies of the parsed body, on any route that
    // keeps a JSON member; the limit is checked before anything reads the body.
    void deeplyNestedBodiesAreRefused_data()
    {
        // "P" and "R" in the paths stand for the shared project and run, whose ids are not known
        // until the test body runs. "PROXY" is no HTTP method but tells the test to send the body
        // through askProxy().
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray deep = nested(60000);
        QTest::newRow("event payload") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                       << R"({"event_type": "x", "payload": {"a": )" + deep + "}}" << 400;
        QTest::newRow("agent metadata") << QByteArray("POST") << "/desktop/agents/register"
                                        << R"({"name": "a", "metadata": {"a": )" + deep + "}}" << 400;
        // All rows use the same run, so this refused completion must leave it running for the rows
        // that come after.
        QTest::newRow("run output") << QByteArray("PATCH") << "/projects/P/local-runs/R"
                                    << R"({"status": "completed", "output": {"a": )" + deep + "}}" << 400;
        QTest::newRow("signed out, login") << QByteArray("POST") << "/auth/login"
                                           << R"({"email": )" + deep + R"(, "password": "x"})" << 400;
        QTest::newRow("model proxy input")
            << QByteArray("PROXY") << QString()
            << R"({"model": "orvane", "input": [{"role": "user", "content": )" + deep + "}]}" << 400;
        // The same depth made of objects: 60 000 times {"a": around a single 1. A limit that
        // counted square brackets alone would let this through.
        QTest::newRow("objects, not only lists") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                                 << R"({"event_type": "x", "payload": )"
                + QByteArray("{\"a\":").repeated(60000) + "1" + QByteArray(60000, '}') + "}"
                                                 << 400;
        // The body object, the payload and 254 lists: 256 levels.
        QTest::newRow("at the limit") << QByteArray("POST") << "/projects/P/local-runs/R/events"
                                      << R"({"event_type": "x", "payload": {"a": )" + nested(254) + "}}" << 201;
    }

    void deeplyNestedBodiesAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Static, so one run is started on the first row and reused by the rest. A run per row
        // would take another reserve out of the shared account each time.
        static const QJsonObject run = startRun(m_user, m_projectId, kSmallestReserve);
        Answer answer;
        if (method == "PROXY") {
            answer = askProxy(m_http, run, body);
        } else {
            path.replace(QStringLiteral("/P/"), QStringLiteral("/") + m_projectId + QStringLiteral("/"));
            // The replacement is case-sensitive, which keeps it away from "/register" in the agent
            // route. Paths without a placeholder pass through unchanged.
            path.replace(QStringLiteral("/R"), QStringLiteral("/") + run.value(QStringLiteral("run_id")).toString());
            answer = m_http.call(method, api(path), body, m_user.access);
        }
        // A crash or a hang is looked for before the status is compared; otherwise it would show
        // up as nothing more than a wrong status.
        QVERIFY(m_server.running());
        QVERIFY(healthy(m_http, m_server));
        QCOMPARE(answer.status, status);
        if (status == 400)
            QCOMPARE(answer.errorText(), QStringLiteral("request body is nested too deeply"));
    }

    void reserveBelowTheMinimumIsRefused_data()
    {
        QTest::addColumn<qint64>("reserve");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing") << qint64(0) << 400;
        // Together with the next row this pins the edge: one unit under the minimum is refused,
        // the minimum itself is accepted.
        QTest::newRow("a kopeck short") << kSmallestReserve - 1 << 400;
        QTest::newRow("a read-only run's") << kSmallestReserve << 201;
    }

    void reserveBelowTheMinimumIsRefused()
    {
        QFETCH(qint64, reserve);
        QFETCH(int, status);
        const qint64 before = balance(m_user);
        // The request is written out here because startRun() insists on a 201, while two of the
        // rows expect a refusal.
        const Answer answer = m_http.call("POST", api(QStringLiteral("/projects/%1/local-runs").arg(m_projectId)),
                                          QJsonObject{{QStringLiteral("prompt"), QStringLiteral("x")},
                                                      {QStringLiteral("reserve_amount_rub"), reserve}},
                                          m_user.access);
        QCOMPARE(answer.status, status);
        if (status == 400) {
            QCOMPARE(answer.errorText(),
                     QStringLiteral("reserve_amount_rub must be at least %1").arg(kSmallestReserve));
            // A refused run must not have touched the wallet, not even for a moment that leaves a
            // trace in the balance.
            QCOMPARE(balance(m_user), before);
        }
    }

    // The charge stops at the reserve, so the model must stop there too.
    void proxyStopsAtTheReserve()
    {
        // A fresh account starts with 100000, which the exact sum at the end of the test depends
        // on.
        const Account user = registerUser(m_http, m_server, QStringLiteral("greedy@example.org"));
        const QString projectId = createProject(m_http, m_server, user, QStringLiteral("Жадный"));
        const QJsonObject run = startRun(user, projectId, kSmallestReserve);
        // About 75 000 tokens: at 20 hundredths per 1000 tokens that is the whole reserve in one request.
        QCOMPARE(askModel(run, QString(300000, QLatin1Char('x'))).status, 200);
        // This prompt is tiny, so its own cost is not what gets it refused. The wallet still holds
        // plenty as well, so a 402 shows that the limit is the run's reserve and not the account's
        // balance.
        const Answer refused = askModel(run, QStringLiteral("ещё немного"));
        QCOMPARE(refused.status, 402);
        QCOMPARE(refused.errorText(), QStringLiteral("недостаточно средств"));

        const Answer done =
            m_http.call("PATCH",
                        api(QStringLiteral("/projects/%1/local-runs/%2")
                                .arg(projectId, run.value(QStringLiteral("run_id")).toString())),
                        QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}}, user.access);
        QCOMPARE(done.status, 200);
        // The charge equals the reserve to the unit, so completing the run hands nothing back and
        // the balance stays lower by exactly the reserve.
        QCOMPARE(done.object().value(QStringLiteral("charged_rub")).toInteger(), kSmallestReserve);
        QCOMPARE(balance(user), 100000 - kSmallestReserve);
    }

    // Covers both kinds of open run at once: one that has started and already used the model, and
    // one still waiting in the queue. They differ in what is owed when the project goes: the first
    // pays for its use, the second pays nothing.
    void deletingAProjectReleasesItsRuns()
    {
        const Account user = registerUser(m_http, m_server, QStringLiteral("leaver@example.org"));
        const QString projectId = createProject(m_http, m_server, user, QStringLiteral("Уходящий"));
        const QJsonObject running = startRun(user, projectId, 25000);
        const Answer used = askModel(running, QStringLiteral("Опиши проект"));
        QCOMPARE(used.status, 200);
        const QJsonObject usage = used.object().value(QStringLiteral("usage")).toObject();
        // The price is 20 per 1000 tokens, and adding 999 before the division rounds it up: 130
        // tokens give (2600 + 999) / 1000 = 3, while 100 tokens give exactly 2.
        const qint64 cost = (usage.value(QStringLiteral("total_tokens")).toInteger() * 20 + 999) / 1000;
        // Starts at -1 so that a command that never set it cannot look like a success.
        int code = -1;
        const QString queued =
            m_server
                .admin({QStringLiteral("enqueue-run"), QStringLiteral("--email"), user.email,
                        QStringLiteral("--project"), projectId, QStringLiteral("--prompt"), QStringLiteral("потом"),
                        QStringLiteral("--reserve"), QStringLiteral("5000")},
                       &code)
                .object()
                .value(QStringLiteral("id"))
                .toString();
        QCOMPARE(code, 0);
        // Both reserves leave the balance as soon as the runs exist, the queued one included:
        // 100000 - 25000 - 5000 = 70000.
        QCOMPARE(balance(user), 100000 - 25000 - 5000);

        QCOMPARE(m_http.call("DELETE", api(QStringLiteral("/projects/") + projectId), QByteArray(), user.access).status,
                 204);
        // What the running run used is paid; everything else comes back, and its proxy token is dead.
        QCOMPARE(balance(user), 100000 - cost);
        // The status tells the two refusals apart: 401 means the token is no longer accepted,
        // where 402 would mean that the run is still known but out of money.
        QCOMPARE(askModel(running, QStringLiteral("ещё")).status, 401);
        // The balance alone would not show a reserve left on the books, so the account's reserved
        // sum is checked too. A missing field reads as -1 and fails.
        QCOMPARE(adminList(QStringLiteral("users"), user.email)
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("reserved_rub"))
                     .toInteger(-1),
                 0);
        for (const QJsonValue &value : adminList(QStringLiteral("runs"), user.email)) {
            const QJsonObject run = value.toObject();
            QCOMPARE(run.value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
            QCOMPARE(run.value(QStringLiteral("cost_rub")).toInteger(),
                     run.value(QStringLiteral("id")).toString() == queued ? 0 : cost);
        }
        // The queued run must not be handed to a desktop after its project is gone. The answer has
        // to carry an explicit null: a missing "run" member is undefined in Qt's JSON, for which
        // isNull() is false.
        QVERIFY(m_http
                    .call("POST", api(QStringLiteral("/desktop/local-runs/claim")),
                          QJsonObject{{QStringLiteral("project_ids"), QJsonArray{projectId}}}, user.access)
                    .object()
                    .value(QStringLiteral("run"))
                    .isNull());
    }

    // A request that announces too much is refused once its head is read, and the rest of it is read away
    // without being kept; a server that read it whole used twice its size in memory.
    void oversizedRequestsAreRefusedEarly_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QByteArray mebibyte(1024 * 1024, 'a');
        // Announces 400 000 000 bytes, far more than the test goes on to send, so the server never
        // sees the end of the body and has to decide from the head. The path is written in full
        // because a raw connection adds no prefix.
        QTest::newRow("declared length, login")
            << QByteArray("POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 400000000\r\n\r\n")
            << mebibyte << 413 << "request body too large";
        QTest::newRow("declared length, model proxy")
            << QByteArray("POST /proxy/v1/responses HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 400000000\r\n\r\n")
            << mebibyte << 413 << "request body too large";
        // Nothing is announced here, so the excess shows only as the chunks add up. The chunk size
        // is hexadecimal: 100000 is 1 048 576, the length of the block that follows it. The
        // closing empty chunk is never sent.
        QTest::newRow("chunks beyond the limit")
            << QByteArray("POST /api/v1/projects HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
            << "100000\r\n" + mebibyte + "\r\n"
            << 413 << "request body too large";
        QByteArray lines;
        // Each line is 8 + 1014 + 2 = 1024 bytes, so 1024 of them make a piece of 1 MiB. No blank
        // line follows, and the head therefore never ends.
        for (int i = 0; i < 1024; ++i)
            lines += "X-Fill: " + QByteArray(1014, 'h') + "\r\n";
        QTest::newRow("endless head") << QByteArray("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n") << lines
                                      << 431 << "request header fields too large";
    }

    void oversizedRequestsAreRefusedEarly()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Each row needs a new process: the peak covers a process's whole life, so an earlier
        // row's growth would raise the starting value and hide that of this one.
        DevServer server;
        QVERIFY2(server.start(), server.lastOutput.constData());
        const qint64 before = peakMemoryKiB(server.processId());
        if (before < 0)
            QSKIP("no /proc to read the server's memory from");

        RawClient client(server.api());
        QVERIFY(client.connected());
        client.send(head);
        // 96 MiB is nearly twice the growth allowed below, so a server that kept what it was sent
        // would be caught. The pour stops early if the server closes the connection.
        client.pour(piece, 96 * 1024 * 1024);
        const RawAnswers answers = client.firstAnswer();
        const qint64 grownMiB = (peakMemoryKiB(server.processId()) - before) / 1024;
        QVERIFY2(grownMiB < 50, qPrintable(QStringLiteral("the server grew by %1 MiB").arg(grownMiB)));
        // value(0) yields 0 when no answer came at all, which fails the comparison instead of
        // reading past the end of the list.
        QCOMPARE(answers.statuses.value(0), status);
        QCOMPARE(QJsonDocument::fromJson(answers.lastBody).object().value(QStringLiteral("error")).toString(), error);
        Http http;
        QVERIFY(healthy(http, server));
    }

    // A run's events come newest first; past a byte budget the older ones are left out, so a few huge
    // payloads cannot make one answer hold hundreds of megabytes.
    void eventListStopsAtItsByteBudget()
    {
        DevServer server;
        // With a budget of 100000 and payloads slightly over 30000 bytes, three fit and a fourth
        // would go beyond it. The test asks only for some but not all of the eight, then adds up
        // the sizes itself.
        QVERIFY2(server.startWithConfig({{QStringLiteral("max_event_list_bytes"), 100000}}),
                 server.lastOutput.constData());
        Http http;
        const Account user = registerUser(http, server, QStringLiteral("events@example.org"));
        const QString projectId = createProject(http, server, user, QStringLiteral("События"));
        const QString runId =
            createLocalRun(http, server, user, projectId).object().value(QStringLiteral("run_id")).toString();
        const QString events = server.api() + QStringLiteral("/projects/%1/local-runs/%2/events").arg(projectId, runId);
        // Returns the status instead of checking it, so the caller's QCOMPARE can end the test
        // itself. The number in the title is what later identifies each event in the list.
        const auto post = [&](int index, int size) {
            const QJsonObject payload{{QStringLiteral("kind"), QStringLiteral("running")},
                                      {QStringLiteral("title"), QStringLiteral("Шаг %1").arg(index)},
                                      {QStringLiteral("detail"), QString(size, QLatin1Char('d'))}};
            return http
                .call("POST", events,
                      QJsonObject{{QStringLiteral("event_type"), QStringLiteral("desktop_orvane_stdout")},
                                  {QStringLiteral("payload"), payload},
                                  {QStringLiteral("summary"), payload.value(QStringLiteral("title"))}},
                      user.access)
                .status;
        };
        for (int i = 0; i < 8; ++i)
            QCOMPARE(post(i, 30000), 201);

        // The events are written under local-runs but read under agent-runs, with the same run id.
        const QString list = server.api() + QStringLiteral("/projects/%1/agent-runs/%2/events").arg(projectId, runId);
        QJsonArray answer = http.call("GET", list, QByteArray(), user.access).array();
        QVERIFY2(!answer.isEmpty() && answer.size() < 8, qPrintable(QString::number(answer.size())));
        qsizetype payloadBytes = 0;
        for (qsizetype i = 0; i < answer.size(); ++i) {
            const QJsonObject payload = answer.at(i).toObject().value(QStringLiteral("payload")).toObject();
            // Entry 0 must be step 7, entry 1 step 6 and so on. This checks the order and also
            // that nothing was skipped: the events left out have to be the oldest ones.
            QCOMPARE(payload.value(QStringLiteral("title")).toString(), QStringLiteral("Шаг %1").arg(7 - i));
            payloadBytes += QJsonDocument(payload).toJson(QJsonDocument::Compact).size();
        }
        QVERIFY(payloadBytes <= 100000);

        // The newest event is always there, even alone over the budget.
        QCOMPARE(post(8, 150000), 201);
        answer = http.call("GET", list, QByteArray(), user.access).array();
        QCOMPARE(answer.size(), 1);
        QCOMPARE(answer.at(0).toObject().value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")),
                 QStringLiteral("Шаг 8"));
    }

    // Hashing a password takes a good part of a second; it must not hold up everyone else's answers.
    void healthAnswersWhileLoginsAreHashed()
    {
        DevServer server;
        // The high round count makes each login slow enough for a health request to overtake it.
        // None of the four accounts exists on this new server, so the test also relies on unknown
        // e-mails taking their time.
        QVERIFY2(server.startWithConfig({{QStringLiteral("password_rounds"), 400000}}), server.lastOutput.constData());
        Http flood;
        QList<QNetworkReply *> logins;
        int uploaded = 0;
        for (int i = 0; i < 4; ++i) {
            QNetworkReply *reply = flood.begin(
                "POST", server.api() + QStringLiteral("/auth/login"),
                QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("x%1@example.org").arg(i)},
                                          {QStringLiteral("password"), QStringLiteral("wrong")}})
                    .toJson(QJsonDocument::Compact));
            connect(reply, &QNetworkReply::uploadProgress, this, [&uploaded](qint64 sent, qint64 total) {
                // A total of zero or less says nothing about a body, so such signals are passed
                // over. A login counts once its last byte has been handed over.
                if (total > 0 && sent == total)
                    ++uploaded;
            });
            logins.append(reply);
        }
        // Without this wait the health request could reach the server before the logins did, and
        // the test would prove nothing. Waiting also runs the event loop, which the uploads need.
        QTRY_COMPARE_WITH_TIMEOUT(uploaded, 4, 20000);

        Http other;
        QVERIFY(healthy(other, server));
        int answered = 0;
        for (QNetworkReply *login : logins)
            answered += login->isFinished() ? 1 : 0;
        // Shows that the health answer really came while all four logins were still being worked
        // on, not after them.
        QCOMPARE(answered, 0);
        for (QNetworkReply *login : logins)
            QCOMPARE(Http::finish(login).status, 401);
    }

    // The limiter goes by a clock the test moves, so however slow the hashing, no failure ages out unasked.
    void failedLoginsAreLimited()
    {
        QTemporaryDir clockDir;
        QVERIFY(clockDir.isValid());
        const QString clockFile = clockDir.filePath(QStringLiteral("clock"));
        const auto setClock = [&](qint64 ms) {
            // QSaveFile writes to a temporary file and puts it in place on commit(), so the server
            // finds either the old time or the new one, never half a number.
            QSaveFile file(clockFile);
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(ms)) > 0 && file.commit();
        };
        constexpr qint64 t0 = 1'700'000'000'000;
        constexpr qint64 window = 600'000;
        QVERIFY(setClock(t0));
        DevServer server;
        // The account limit of 3 is reached before the address limit of 5, so the two locks can be
        // observed one after the other. The window is passed in seconds, 600, while the clock file
        // counts in milliseconds.
        QVERIFY2(server.startWithConfig({{QStringLiteral("login_failures_per_account"), 3},
                                         {QStringLiteral("login_failures_per_address"), 5},
                                         {QStringLiteral("login_failure_window_seconds"), window / 1000},
                                         {QStringLiteral("login_clock_file"), clockFile}}),
                 server.lastOutput.constData());
        Http http;
        const Account user = registerUser(http, server, QStringLiteral("victim@example.org"));
        QVERIFY(!user.access.isEmpty());
        const auto login = [&](const QString &email, const QString &password) {
            QNetworkRequest request{QUrl(server.api() + QStringLiteral("/auth/login"))};
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QNetworkAccessManager nam;
            QNetworkReply *reply = nam.post(
                request,
                QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
                    .toJson(QJsonDocument::Compact));
            const QByteArray retryAfter = [&] {
                // The header can be read once the reply has finished, so the wait comes first. A
                // missing Retry-After becomes 0 in the result, which matches none of the values
                // expected below.
                QSignalSpy done(reply, &QNetworkReply::finished);
                if (!reply->isFinished())
                    done.wait(30000);
                return reply->rawHeader("Retry-After");
            }();
            Answer answer = Http::finish(reply);
            return std::pair{answer, retryAfter.toInt()};
        };
        const QString wrong = QStringLiteral("Wrong-Passw0rd!");

        // One failure now and two 100 s later.
        QCOMPARE(login(user.email, wrong).first.status, 401);
        QVERIFY(setClock(t0 + 100'000));
        QCOMPARE(login(user.email, wrong).first.status, 401);
        QCOMPARE(login(user.email, wrong).first.status, 401);
        // Locked: even the right password waits, with a reason a person can read and a time to come back that
        // runs from the oldest failure.
        const auto [locked, retryAfter] = login(user.email, kPassword);
        QCOMPARE(locked.status, 429);
        QCOMPARE(locked.errorText(),
                 QStringLiteral("Слишком много неудачных попыток входа. Попробуйте снова через 9 мин."));
        // The oldest failure was at 0 s and leaves the 600 s window at 600 s; it is now 100 s, so
        // 500 s remain. The message rounds 8.33 minutes up to 9.
        QCOMPARE(retryAfter, 500);

        // The address has two failures left, whatever e-mail it tries.
        QCOMPARE(login(QStringLiteral("other@example.org"), QStringLiteral("x")).first.status, 401);
        QCOMPARE(login(QStringLiteral("third@example.org"), QStringLiteral("x")).first.status, 401);
        const auto [addressLocked, addressRetryAfter] =
            login(QStringLiteral("fourth@example.org"), QStringLiteral("x"));
        QCOMPARE(addressLocked.status, 429);
        QCOMPARE(addressRetryAfter, 500);

        // A millisecond before the oldest failure leaves the window, the lock holds.
        QVERIFY(setClock(t0 + window - 1));
        const auto [stillLocked, lastRetryAfter] = login(user.email, kPassword);
        QCOMPARE(stillLocked.status, 429);
        // One millisecond is left and is rounded up to a full second; a 0 would invite the client
        // to come back while the lock still holds.
        QCOMPARE(lastRetryAfter, 1);
        // Once it has left, the two later failures are under the limit and the owner gets in.
        QVERIFY(setClock(t0 + window));
        // Leaving the window is exact: at 600 000 ms the failure from 0 ms no longer counts. Two
        // remain for the account and four for the address, both under their limits.
        QCOMPARE(login(user.email, kPassword).first.status, 200);
    }

    // A sign-out ends the presented token and everything its sign-in was refreshed into.
    void logoutEndsTheWholeSignIn()
    {
        const Account first = registerUser(m_http, m_server, QStringLiteral("leaving@example.org"));
        const Answer refreshed = m_http.call("POST", api(QStringLiteral("/auth/refresh")),
                                             QJsonObject{{QStringLiteral("refresh_token"), first.refresh}});
        QCOMPARE(refreshed.status, 200);
        const QString access = refreshed.object().value(QStringLiteral("access_token")).toString();
        const QString refresh = refreshed.object().value(QStringLiteral("refresh_token")).toString();
        const Answer elsewhere =
            m_http.call("POST", api(QStringLiteral("/auth/login")),
                        QJsonObject{{QStringLiteral("email"), first.email}, {QStringLiteral("password"), kPassword}});
        const QString otherAccess = elsewhere.object().value(QStringLiteral("access_token")).toString();
        // Refreshing does not end the older access token. Checking this first shows that the 401
        // it gets further down comes from the sign-out.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/me")), QByteArray(), first.access).status, 200);

        const Answer out = m_http.call("POST", api(QStringLiteral("/auth/logout")), QByteArray(), access);
        QCOMPARE(out.status, 200);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/me")), QByteArray(), access).status, 401);
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/me")), QByteArray(), first.access).status, 401);
        // A refresh token that outlived the sign-out could be turned into new access tokens, so it
        // has to end too.
        QCOMPARE(m_http
                     .call("POST", api(QStringLiteral("/auth/refresh")),
                           QJsonObject{{QStringLiteral("refresh_token"), refresh}})
                     .status,
                 401);
        // Another sign-in of the same account goes on.
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/me")), QByteArray(), otherAccess).status, 200);

        // Signing out twice with the same token is refused like any other request with a dead
        // token, and the message differs from the one for a request that carries no token.
        const Answer again = m_http.call("POST", api(QStringLiteral("/auth/logout")), QByteArray(), access);
        QCOMPARE(again.status, 401);
        QCOMPARE(again.errorText(), QStringLiteral("invalid token"));
        QCOMPARE(m_http.call("POST", api(QStringLiteral("/auth/logout"))).errorText(),
                 QStringLiteral("missing bearer token"));
    }

    void idleConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        // Closed without a word: no request was begun, so there is nothing to answer. The next two
        // rows have begun one and get a 408 before the close.
        QTest::newRow("silent") << QByteArray() << QList<int>{};
        QTest::newRow("half a head") << QByteArray("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                                     << QList<int>{408};
        QTest::newRow("body short of its length")
            << QByteArray("POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{")
            << QList<int>{408};
        // The request was answered in full, so the idle close afterwards must not add a 408 to the
        // 200.
        QTest::newRow("kept alive after an answer")
            << QByteArray("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QList<int>{200};
    }

    void idleConnectionsAreClosed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        DevServer server;
        QVERIFY2(server.startWithConfig({{QStringLiteral("idle_timeout_ms"), 300}}), server.lastOutput.constData());
        RawClient client(server.api());
        QVERIFY(client.connected());
        client.send(bytes);
        // The server's 300 ms are far below the 20 s that untilClosed() allows. Since that call
        // also returns when its time is up, the close itself is checked separately.
        const RawAnswers answers = client.untilClosed();
        QVERIFY(client.closed());
        QCOMPARE(answers.statuses, statuses);
    }

    // The idle timeout counts only while the server waits for the client, never while it works on an answer.
    void answersSlowerThanTheIdleTimeoutArrive()
    {
        DevServer server;
        // Registering hashes the password with many rounds, and the proxy is told to take 1000 ms,
        // over three times the idle timeout. Both the account and the proxy answer must therefore
        // get through while the client is merely waiting.
        QVERIFY2(server.startWithConfig(
                     {{QStringLiteral("idle_timeout_ms"), 300}, {QStringLiteral("password_rounds"), 400000}},
                     {QStringLiteral("--proxy-slow-ms"), QStringLiteral("1000")}),
                 server.lastOutput.constData());
        Http http;
        const Account user = registerUser(http, server, QStringLiteral("patient@example.org"));
        QVERIFY(!user.access.isEmpty());
        const QString projectId = createProject(http, server, user, QStringLiteral("Медленно"));
        const QJsonObject run = createLocalRun(http, server, user, projectId).object();
        const Answer slow = askProxy(
            http, run,
            QByteArray(R"({"model": "orvane", "input": [{"role": "user", "content": "[fail:slow] привет"}]})"));
        QCOMPARE(slow.status, 200);
    }

    void webSocketUpgradeIsAnsweredOnce()
    {
        DevServer server;
        // The short idle timeout ends the connection soon after the answer, so untilClosed()
        // collects everything the server had to say. A second answer to the same request would
        // make the list longer than one.
        QVERIFY2(server.startWithConfig({{QStringLiteral("idle_timeout_ms"), 300}}), server.lastOutput.constData());
        RawClient client(server.api());
        QVERIFY(client.connected());
        client.send("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const RawAnswers answers = client.untilClosed();
        QCOMPARE(answers.statuses, QList<int>{400});
        QCOMPARE(QJsonDocument::fromJson(answers.lastBody).object().value(QStringLiteral("error")).toString(),
                 QStringLiteral("websocket is not supported"));
    }

    // The client's closing event follows the completion, so events may trail their run briefly, no longer.
    void eventsOfAFinishedRunAreRefused_data()
    {
        QTest::addColumn<int>("graceSeconds");
        QTest::addColumn<int>("lateStatus");
        // No grace at all refuses even an event that follows at once; with 60 s the same event is
        // comfortably in time.
        QTest::newRow("after the grace") << 0 << 409;
        QTest::newRow("within the grace") << 60 << 201;
    }

    void eventsOfAFinishedRunAreRefused()
    {
        QFETCH(int, graceSeconds);
        QFETCH(int, lateStatus);
        DevServer server;
        QVERIFY2(server.startWithConfig({{QStringLiteral("late_event_grace_seconds"), graceSeconds}}),
                 server.lastOutput.constData());
        Http http;
        const Account user = registerUser(http, server, QStringLiteral("late@example.org"));
        const QString projectId = createProject(http, server, user, QStringLiteral("Поздно"));
        const QString runId =
            createLocalRun(http, server, user, projectId).object().value(QStringLiteral("run_id")).toString();
        const QString runPath = server.api() + QStringLiteral("/projects/%1/local-runs/%2").arg(projectId, runId);
        const QJsonObject event{{QStringLiteral("event_type"), QStringLiteral("desktop_orvane_completed")}};
        // The very same event is accepted while the run is open, so a later 409 can be due only to
        // the run having finished.
        QCOMPARE(http.call("POST", runPath + QStringLiteral("/events"), event, user.access).status, 201);
        QCOMPARE(http.call("PATCH", runPath, QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}},
                           user.access)
                     .status,
                 200);
        const Answer late = http.call("POST", runPath + QStringLiteral("/events"), event, user.access);
        QCOMPARE(late.status, lateStatus);
        if (lateStatus == 409)
            QCOMPARE(late.errorText(), QStringLiteral("run is already finished"));
    }

    // Another process holding the database's write lock: writes answer 503 with a hint to repeat (which the
    // client does for reads, updates and deletes) instead of a 500 after five seconds; reads go on.
    void lockedDatabaseAnswers503()
    {
        // Should a check below fail early, the QProcess destructor kills the script, and the lock
        // on the shared server's database goes with it.
        QProcess holder;
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write,
        // and isolation_level=None keeps Python from managing transactions itself. The script
        // reports "locked" once it holds the lock, then blocks on its standard input until the
        // test closes it.
        holder.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys\n"
                                     "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "db.execute('BEGIN IMMEDIATE')\n"
                                     "print('locked', flush=True)\n"
                                     "sys.stdin.read()\n"),
                      m_server.dataDir() + QStringLiteral("/devserver.sqlite")});
        if (!holder.waitForStarted(10000))
            QSKIP("python3 is needed to hold the lock");
        QByteArray said;
        // The condition is evaluated again on each poll and appends to `said`, because the word
        // may arrive in pieces. It also ends when the script has quit, for instance because it
        // could not open the database; the comparison after it then fails.
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked")
                                     || holder.state() == QProcess::NotRunning,
                                 20000);
        QCOMPARE(holder.state(), QProcess::Running);

        QNetworkAccessManager nam;
        QNetworkRequest request{QUrl(api(QStringLiteral("/projects")))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + m_user.access.toUtf8());
        QNetworkReply *reply = nam.post(request, QByteArray(R"({"title": "Заперто"})"));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || done.wait(30000));
        // The hint to come back is a header, so it is read from the reply itself; the status and
        // the text are checked afterwards.
        QCOMPARE(reply->rawHeader("Retry-After"), QByteArray("1"));
        const Answer busy = Http::finish(reply);
        QCOMPARE(busy.status, 503);
        QCOMPARE(busy.errorText(), QStringLiteral("Сервер занят, повторите запрос через секунду."));
        QCOMPARE(m_http.call("GET", api(QStringLiteral("/projects")), QByteArray(), m_user.access).status, 200);

        // Closing its input lets the script run to its end, and the lock is released when the
        // process exits. Waiting for that matters: the next write would otherwise still meet the
        // lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(
            m_http.call("POST", api(QStringLiteral("/projects")), QByteArray(R"({"title": "Открыто"})"), m_user.access)
                .status,
            201);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(DevServerAttackTest)
#include "test_devserver_attack.moc"
