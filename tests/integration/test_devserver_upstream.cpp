// orvane-devserver's model proxy forwarding to a real model endpoint: a fake upstream that this test starts, the
// real devserver configured against it and, for one turn, the real engine.
#include "test_devserver_harness.h"

#include "../support/file_helpers.h"
#include "../support/scripted_http_server.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace orvane::testing;

namespace {

// The last case searches logs and data files for these exact bytes, so the value must be something
// that no other output would contain by chance.
const QByteArray kKey = "sk-upstream-7f3a9c0d2e";
// The devserver's config carries only this name; the value travels through the environment of the
// process.
const char kKeyVariable[] = "ORVANE_TEST_UPSTREAM_KEY";

// One devserver with the fake model server behind it.
struct Backend {
    // Listed before the server, so it is destroyed after it and the proxy does not lose its
    // upstream while still running. Recorded request paths come without this prefix, as in
    // /chat/completions.
    ScriptedHttpServer upstream{"/v1"};
    DevServer server;
    Account account;
    QString projectId;
    QByteArray log; // everything the server wrote to standard error

    // Appends what the server has written since the last call, so text read by one case is still
    // there for the final search. The log member is only as fresh as the latest call.
    const QByteArray &readLog()
    {
        log += server.takeLog();
        return log;
    }
};

// The folder comes from a macro set by the build, so the fixtures are found whatever the working
// directory is.
QByteArray fixture(const QString &name)
{
    return readAll(QStringLiteral(ORVANE_TEST_DATA_DIR "/upstream/") + name);
}

// A file that does not parse gives an empty object and no error here; the mistake then shows up in
// the caller's comparison.
QJsonObject jsonFixture(const QString &name)
{
    return QJsonDocument::fromJson(fixture(name)).object();
}

QJsonObject userItem(const QString &text)
{
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}};
}

// The smallest request the proxy accepts for these cases. The model name is the engine's, which
// the proxy may replace before forwarding.
QJsonObject modelRequest(const QString &prompt)
{
    return QJsonObject{{QStringLiteral("model"), QStringLiteral("orvane")},
                       {QStringLiteral("input"), QJsonArray{userItem(prompt)}}};
}

// Builds a whole JSON answer even for a server that was asked to stream, so using it on m_chat
// also exercises that mix. The default of 40 prompt tokens is relied on by the engine case when it
// checks the metered sum.
ScriptedReply chatText(const QString &text, int promptTokens = 40, int completionTokens = 5)
{
    const QJsonObject answer{{QStringLiteral("id"), QStringLiteral("chatcmpl-text")},
                             {QStringLiteral("object"), QStringLiteral("chat.completion")},
                             {QStringLiteral("model"), QStringLiteral("local-coder")},
                             {QStringLiteral("choices"),
                              QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                     {QStringLiteral("finish_reason"), QStringLiteral("stop")},
                                                     {QStringLiteral("message"),
                                                      QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                  {QStringLiteral("content"), text}}}}}},
                             {QStringLiteral("usage"),
                              QJsonObject{{QStringLiteral("prompt_tokens"), promptTokens},
                                          {QStringLiteral("completion_tokens"), completionTokens},
                                          {QStringLiteral("total_tokens"), promptTokens + completionTokens}}}};
    return ScriptedReply::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// A body that is not a JSON object comes back empty, so checks on its members fail instead of
// crashing.
QJsonObject bodyOf(const ScriptedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Puts three devservers between a client and fake model servers that live in this process, each
// pair set up for another kind of upstream. A case queues the upstream's reply first, sends a
// request through the proxy, and then compares what the upstream received, what the client got and
// what was metered. The servers stay up for all the cases, so counts are taken as differences and
// every exchange has a run of its own. Because the fakes run on this thread, waiting must keep the
// event loop turning.
class DevServerUpstreamTest : public QObject
{
    Q_OBJECT

private:
    Http m_http;
    Backend m_chat;      // chat_completions, streamed, key from the environment, model renamed
    Backend m_responses; // responses, whole, no key
    Backend m_slow;      // chat_completions with a short time-out

    static QString engineBinary() { return QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"); }

    // Completes the config, starts the server and gives it an account and a project. config is a
    // copy, so the caller's object is left alone.
    bool start(Backend &backend, QJsonObject config, const QString &email)
    {
        // The fake server already listens when the Backend is built, so its address is known
        // before the devserver starts and needs it.
        config.insert(QStringLiteral("upstream_url"), backend.upstream.baseUrl());
        // Every case starts a run of its own, each with its reserve.
        config.insert(QStringLiteral("starting_balance_rub"), 100000000);
        if (!backend.server.startWithConfig(config)) {
            // The caller's QVERIFY would report only a false result; this line keeps the server's
            // own words about the cause.
            qWarning("%s", backend.server.lastOutput.constData());
            return false;
        }
        backend.account = registerUser(m_http, backend.server, email);
        backend.projectId = createProject(m_http, backend.server, backend.account, QStringLiteral("Модель"));
        // The project is the last step and needs the account, so a missing id also covers a
        // registration that went wrong.
        return !backend.projectId.isEmpty();
    }

    // At the default reserve of 25000, the balance of 100000000 set in start pays for 4000 runs.
    // The body is returned unchecked, so a refused run has no proxy_token.
    QJsonObject startRun(Backend &backend, qint64 reserve = 25000, const QString &workspace = {})
    {
        const Answer created = createLocalRun(
            m_http, backend.server, backend.account, backend.projectId,
            localRunBody(QStringLiteral("x"), reserve, QString(), QString(), QStringLiteral("chat"), workspace));
        return created.object();
    }

    // Reads the server's own record of the run, using the account's session token; the proxy token
    // belongs to the model route.
    QJsonObject runOf(Backend &backend, const QJsonObject &credentials)
    {
        return m_http
            .call("GET",
                  backend.server.api()
                      + QStringLiteral("/projects/%1/local-runs/%2")
                            .arg(backend.projectId, credentials.value(QStringLiteral("run_id")).toString()),
                  QByteArray(), backend.account.access)
            .object();
    }

    // Sums over the whole account and not one run, so a case has to read it before and after and
    // use the difference.
    QJsonObject usageTotal(Backend &backend)
    {
        return m_http.call("GET", backend.server.api() + QStringLiteral("/usage"), QByteArray(), backend.account.access)
            .object()
            .value(QStringLiteral("total"))
            .toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before anything starts, so a build without the engine fails at once with a clear
        // reason and not deep inside the one case that runs it.
        QVERIFY2(QFile::exists(engineBinary()), "orvane-cli is not built");
        // Must come before the servers start: a child process gets its environment when it is
        // launched and does not see later changes.
        qputenv(kKeyVariable, kKey);
        QVERIFY(start(m_chat,
                      QJsonObject{{QStringLiteral("upstream_api"), QStringLiteral("chat_completions")},
                                  {QStringLiteral("upstream_api_key_env"), QString::fromLatin1(kKeyVariable)},
                                  {QStringLiteral("upstream_model"), QStringLiteral("local-coder")},
                                  {QStringLiteral("upstream_stream"), true}},
                      QStringLiteral("chat@example.org")));
        // This config does not name the key variable, although the variable is set by now.
        // forwardsTheEngineRequest relies on that when it expects no Authorization header.
        QVERIFY(start(m_responses, QJsonObject{{QStringLiteral("upstream_api"), QStringLiteral("responses")}},
                      QStringLiteral("responses@example.org")));
        // The 300 ms are there to be exceeded, so cases that need an answer in full use the other
        // two backends.
        QVERIFY(start(m_slow,
                      QJsonObject{{QStringLiteral("upstream_api"), QStringLiteral("chat_completions")},
                                  {QStringLiteral("upstream_timeout_ms"), 300}},
                      QStringLiteral("slow@example.org")));
    }

    // What the engine sends, translated for a chat server and passed through to a responses server.
    void forwardsTheEngineRequest()
    {
        // Kept as text, because the arguments have to cross the proxy as the same string and not
        // be parsed and written anew.
        const QString call = QStringLiteral("{\"command\":[\"cat\",\"README.md\"]}");
        // The flat form of the Responses API. Chat Completions nests the same members under
        // "function", as the expected tools below show.
        const QJsonObject tool{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("name"), QStringLiteral("shell")},
            {QStringLiteral("description"), QStringLiteral("Runs a command")},
            {QStringLiteral("parameters"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("properties"),
                          QJsonObject{{QStringLiteral("command"),
                                       QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}}}}}}},
            {QStringLiteral("strict"), false}};
        // Contains one item of each kind the translation handles: a developer text, a user text in
        // parts, a call and the call's output. workdir is meant for the proxy itself.
        const QJsonObject request{
            {QStringLiteral("model"), QStringLiteral("orvane")},
            {QStringLiteral("workdir"), QStringLiteral("/srv/site")},
            {QStringLiteral("input"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("developer")},
                                    {QStringLiteral("content"), QStringLiteral("cwd: /srv/site")}},
                        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"),
                                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("input_text")},
                                                            {QStringLiteral("text"), QStringLiteral("Прочитай")}}}}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call")},
                                    {QStringLiteral("call_id"), QStringLiteral("call_1")},
                                    {QStringLiteral("name"), QStringLiteral("shell")},
                                    {QStringLiteral("arguments"), call}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                    {QStringLiteral("call_id"), QStringLiteral("call_1")},
                                    {QStringLiteral("output"), QStringLiteral("# Альфа")}}}},
            {QStringLiteral("tools"), QJsonArray{tool}},
            {QStringLiteral("tool_choice"), QStringLiteral("auto")},
            {QStringLiteral("parallel_tool_calls"), false}};

        // Chat Completions: messages, tools and the key from the named variable.
        const qsizetype before = m_chat.upstream.requestCount();
        // The reply is queued before the request goes out; with nothing queued the upstream would
        // give its fallback answer.
        m_chat.upstream.enqueue(chatText(QStringLiteral("В README: Альфа.")));
        const Answer answer = askProxy(m_http, startRun(m_chat), request);
        QCOMPARE(answer.status, 200);
        // Exactly one request, so the proxy neither probes the upstream first nor sends the turn
        // twice.
        QCOMPARE(m_chat.upstream.requestCount(), before + 1);
        const ScriptedRequest &sent = m_chat.upstream.requests().last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/chat/completions"));
        // The client sent its proxy token in this header; the upstream must see the configured key
        // in its place.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer ") + kKey);
        const QJsonObject body = bodyOf(sent);
        // The engine asked for "orvane", and upstream_model replaces that name on the way.
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("local-coder"));
        // The four input items become four messages in the same order: developer turns into
        // system, the text parts into a plain string, the call into an assistant message with null
        // content, and its output into a tool message with the same id.
        const QJsonArray expectedMessages{
            QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                        {QStringLiteral("content"), QStringLiteral("cwd: /srv/site")}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), QStringLiteral("Прочитай")}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), QJsonValue::Null},
                        {QStringLiteral("tool_calls"),
                         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("call_1")},
                                                {QStringLiteral("type"), QStringLiteral("function")},
                                                {QStringLiteral("function"),
                                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("shell")},
                                                             {QStringLiteral("arguments"), call}}}}}}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                        {QStringLiteral("tool_call_id"), QStringLiteral("call_1")},
                        {QStringLiteral("content"), QStringLiteral("# Альфа")}}};
        QCOMPARE(body.value(QStringLiteral("messages")).toArray(), expectedMessages);
        // The whole array is compared, so the member strict, which the tool above has and this
        // list lacks, must have been dropped.
        const QJsonArray expectedTools{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                        {QStringLiteral("function"),
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("shell")},
                                     {QStringLiteral("description"), QStringLiteral("Runs a command")},
                                     {QStringLiteral("parameters"), tool.value(QStringLiteral("parameters"))}}}}};
        QCOMPARE(body.value(QStringLiteral("tools")).toArray(), expectedTools);
        QCOMPARE(body.value(QStringLiteral("tool_choice")).toString(), QStringLiteral("auto"));
        // Compares the JSON value itself. With toBool a missing member would read as false and
        // pass unnoticed.
        QCOMPARE(body.value(QStringLiteral("parallel_tool_calls")), QJsonValue(false));
        QCOMPARE(body.value(QStringLiteral("stream")), QJsonValue(true));
        // A Chat Completions stream reports token counts only when asked to, and the proxy meters
        // by those counts.
        QCOMPARE(body.value(QStringLiteral("stream_options")).toObject().value(QStringLiteral("include_usage")),
                 QJsonValue(true));
        for (const char *absent : {"input", "workdir"})
            QVERIFY2(!body.contains(QLatin1String(absent)), absent);

        // Responses: the request as the engine sent it, less the proxy's own workdir; no key was configured.
        m_responses.upstream.enqueue(ScriptedReply::json(200, fixture(QStringLiteral("responses_whole.json"))));
        // The fixture is just a valid answer here; its content is checked in
        // answersBecomeProxyAnswers.
        QCOMPARE(askProxy(m_http, startRun(m_responses), request).status, 200);
        const ScriptedRequest &passed = m_responses.upstream.requests().last();
        QCOMPARE(passed.path, QByteArray("/responses"));
        QVERIFY(!passed.hasHeader("Authorization"));
        // Removing workdir is the only difference allowed. The model name, the developer role and
        // strict must all arrive as they were sent.
        QJsonObject expected = request;
        expected.remove(QStringLiteral("workdir"));
        QCOMPARE(bodyOf(passed), expected);
    }

    // Whole and streamed answers of both kinds become the proxy's answer; their usage is what gets metered.
    void answersBecomeProxyAnswers_data()
    {
        // Chooses the backend, and with it the API that the fixture is written in.
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QString>("answer");
        QTest::newRow("chat, whole, tool calls and reasoning") << true << "chat_tool_calls.json";
        // The file ending has a meaning: .sse is served as an event stream, anything else as JSON.
        QTest::newRow("chat, streamed tool call deltas") << true << "chat_stream_tool_calls.sse";
        QTest::newRow("chat, streamed text without usage") << true << "chat_stream_text.sse";
        QTest::newRow("responses, whole") << false << "responses_whole.json";
        QTest::newRow("responses, streamed events") << false << "responses_stream.sse";
    }

    // Serves a recorded upstream answer, compares the proxy's answer with the expected file, and
    // then checks that the run and the account were charged for the same usage.
    void answersBecomeProxyAnswers()
    {
        QFETCH(bool, chat);
        QFETCH(QString, answer);
        Backend &backend = chat ? m_chat : m_responses;
        const bool streamed = answer.endsWith(QLatin1String(".sse"));
        // Sent as raw bytes with a content type chosen by file ending, so the proxy sees the
        // recorded framing unchanged.
        backend.upstream.enqueue(ScriptedReply::raw(
            200, streamed ? QByteArray("text/event-stream") : QByteArray("application/json"), fixture(answer)));
        const QJsonObject credentials = startRun(backend);
        // Read after the run exists and before the request, so the difference later covers this
        // one exchange only.
        const QJsonObject usageBefore = usageTotal(backend);

        const Answer reply = askProxy(m_http, credentials, modelRequest(QStringLiteral("Посмотри проект")));
        QCOMPARE(reply.status, 200);
        QJsonObject got = reply.object();
        // Cuts the name at its first dot: chat_stream_text.sse becomes
        // chat_stream_text.expected.json. A fixture name therefore must not have another dot in
        // its stem.
        QJsonObject expected = jsonFixture(answer.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".expected.json"));
        const QJsonObject usage = got.value(QStringLiteral("usage")).toObject();
        // An expected file without usage marks an upstream that reported none. The proxy must then
        // supply counts of its own, of which only the sign is checked.
        if (!expected.contains(QStringLiteral("usage"))) {
            // Not reported upstream: counted from the texts, as the scripted model counts.
            QVERIFY(usage.value(QStringLiteral("input_tokens")).toInteger() > 0);
            QVERIFY(usage.value(QStringLiteral("output_tokens")).toInteger() > 0);
            // Taken out so that the comparison below can still cover every other member exactly.
            got.remove(QStringLiteral("usage"));
        }
        QCOMPARE(got, expected);

        const QJsonObject run = runOf(backend, credentials);
        // The run is new and has had one exchange, so its total can be compared directly, with no
        // value from before.
        QCOMPARE(run.value(QStringLiteral("input_tokens")).toInteger(),
                 usage.value(QStringLiteral("input_tokens")).toInteger());
        QCOMPARE(run.value(QStringLiteral("output_tokens")).toInteger(),
                 usage.value(QStringLiteral("output_tokens")).toInteger());
        const QJsonObject usageAfter = usageTotal(backend);
        // The account also holds the usage of earlier rows, hence the subtraction. If the answer
        // has no cached_tokens, the right side reads as 0 and the total must not have moved.
        QCOMPARE(usageAfter.value(QStringLiteral("input_cache_hit_tokens")).toInteger()
                     - usageBefore.value(QStringLiteral("input_cache_hit_tokens")).toInteger(),
                 usage.value(QStringLiteral("input_tokens_details"))
                     .toObject()
                     .value(QStringLiteral("cached_tokens"))
                     .toInteger());
    }

    // Every failure of the upstream is one of the proxy's own answers; nothing is metered and the run goes on.
    void upstreamFailuresBecomeProxyErrors_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("upstreamStatus");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("retryAfter");
        // The fault is stored in the table as a plain int and turned back into the enum by the
        // case.
        const int none = int(ScriptedReply::Fault::None);
        const QByteArray json = "application/json";
        const QByteArray events = "text/event-stream";
        // The 7 is both what the upstream sends and what the client must receive. The upstream's
        // own message is replaced by the proxy's text.
        QTest::newRow("429 keeps its Retry-After")
            << false << none << 429 << json << QByteArray("{\"error\":{\"message\":\"slow down\"}}") << 429
            << "rate limit exceeded" << QByteArray("7");
        QTest::newRow("500") << false << none << 500 << json << QByteArray("{\"error\":\"boom\"}") << 503
                             << "model temporarily unavailable" << QByteArray();
        // Becomes a 500 and not a 401, since a 401 would tell the client that its own proxy token
        // was refused.
        QTest::newRow("key refused") << false << none << 401 << json
                                     << QByteArray("{\"error\":{\"message\":\"Incorrect API key\"}}") << 500
                                     << "model upstream refused the api key (401)" << QByteArray();
        // Any status of this kind could only say that the request was refused, so the upstream's
        // message is passed on to name the reason.
        QTest::newRow("request refused") << false << none << 404 << json
                                         << QByteArray("{\"error\":{\"message\":\"model 'x' not found\"}}") << 400
                                         << "model upstream refused the request (404): model 'x' not found"
                                         << QByteArray();
        // The proxy must report the redirect itself. Together with the request count in the case,
        // this shows that no second request was made.
        QTest::newRow("redirect is not followed")
            << false << none << 307 << json << QByteArray("{}") << 502
            << "model upstream answered with a redirect, which is not followed" << QByteArray();
        QTest::newRow("not json") << false << none << 200 << json << QByteArray("<html>oops</html>") << 502
                                  << "model answer is malformed: not JSON" << QByteArray();
        QTest::newRow("no choices") << false << none << 200 << json << QByteArray("{\"id\":\"x\",\"choices\":[]}")
                                    << 502 << "model answer is malformed: no choices" << QByteArray();
        // The arguments are valid and only the name is missing, yet the whole answer is refused,
        // because a call without a name cannot be run.
        QTest::newRow("tool call without a name")
            << false << none << 200 << json
            << QByteArray("{\"choices\":[{\"message\":{\"role\":\"assistant\",\"tool_calls\":[{\"id\":\"c\","
                          "\"function\":{\"arguments\":\"{}\"}}]}}]}")
            << 502 << "model answer is malformed: a tool call without a name" << QByteArray();
        // The stream begins well and then ends without a finish reason or a [DONE] line. The
        // client gets an error and not the fragment "Hal".
        QTest::newRow("stream cut before its end")
            << false << none << 200 << events
            << QByteArray("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hal\"}}]}\n\n") << 503
            << "model temporarily unavailable" << QByteArray();
        // The HTTP status is already 200 when this error arrives, so the proxy has to look for it
        // in the events.
        QTest::newRow("error inside the stream")
            << false << none << 200 << events << QByteArray("data: {\"error\":{\"message\":\"overloaded\"}}\n\n") << 503
            << "model temporarily unavailable" << QByteArray();
        // Answers 502 where the cut stream above gives 503: the upstream did speak, but not in the
        // expected format.
        QTest::newRow("stream event not json") << false << none << 200 << events << QByteArray("data: {oops\n\n") << 502
                                               << "model answer is malformed: a stream event that is not a "
                                                  "JSON object"
                                               << QByteArray();
        // Qt's HTTP client sends a request again (twice at most) when the connection closes before any answer.
        QTest::newRow("connection dropped") << false << int(ScriptedReply::Fault::Drop) << 200 << json << QByteArray()
                                            << 503 << "model temporarily unavailable" << QByteArray();
        // The body would be a complete answer if it arrived whole; being cut off, it counts as a
        // lost connection.
        QTest::newRow("dropped mid answer") << false << int(ScriptedReply::Fault::DropMidBody) << 200 << json
                                            << QByteArray("{\"choices\":[{\"message\":{\"content\":\"half of it\"}}]}")
                                            << 503 << "model temporarily unavailable" << QByteArray();
        // The only row that uses m_slow. The upstream stays silent and the 300 ms time-out has to
        // end the wait.
        QTest::newRow("no answer in time") << true << int(ScriptedReply::Fault::Hang) << 200 << json << QByteArray()
                                           << 504 << "model timed out" << QByteArray();
    }

    // Makes the upstream fail as the row says, checks the proxy's status, text and Retry-After,
    // then confirms that nothing was metered and that the same run still works.
    void upstreamFailuresBecomeProxyErrors()
    {
        QFETCH(bool, slow);
        QFETCH(int, fault);
        QFETCH(int, upstreamStatus);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QByteArray, retryAfter);
        Backend &backend = slow ? m_slow : m_chat;
        ScriptedReply failure = ScriptedReply::raw(upstreamStatus, contentType, body);
        failure.fault = ScriptedReply::Fault(fault);
        if (!retryAfter.isEmpty())
            failure.headers.insert("Retry-After", retryAfter);
        // Without a Location header there would be nothing to follow, and the row would not prove
        // that the proxy refuses to.
        if (upstreamStatus == 307)
            failure.headers.insert("Location", "/v1/elsewhere");
        // A dropped connection may be tried again by the HTTP client. A queued reply would serve
        // the first try only, so the fault is set as the fallback and meets every try.
        const bool dropped = failure.fault == ScriptedReply::Fault::Drop;
        if (dropped)
            backend.upstream.setFallback(failure);
        else
            backend.upstream.enqueue(failure);
        const QJsonObject credentials = startRun(backend);
        const qsizetype before = backend.upstream.requestCount();

        // Uses begin and not askProxy, because the reply object is needed for its Retry-After
        // header.
        QNetworkReply *pending = m_http.begin(
            "POST", credentials.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
            QJsonDocument(modelRequest(QStringLiteral("Привет"))).toJson(QJsonDocument::Compact),
            credentials.value(QStringLiteral("proxy_token")).toString());
        // Attached before the event loop runs again, so the finished signal cannot slip by unseen.
        QSignalSpy finished(pending, &QNetworkReply::finished);
        // Runs the event loop while waiting; the fake upstream needs that loop to answer at all.
        QVERIFY(finished.wait(30000));
        // Taken before Http::finish, after which pending is no longer used.
        const QByteArray retryHeader = pending->rawHeader("Retry-After");
        const Answer reply = Http::finish(pending);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.errorText(), error);
        // Rows without the header compare empty with empty, so the proxy must not invent a
        // Retry-After either.
        QCOMPARE(retryHeader, retryAfter);
        if (dropped) {
            // Takes the dropping fallback away again, or any later request without a queued reply
            // would be cut off as well.
            backend.upstream.setFallback(ScriptedReply::json(404, "{\"error\":\"no scripted answer\"}"));
            // Only a lower bound here, since the number of repeated tries is up to the HTTP
            // client. The other faults must show exactly one request.
            QVERIFY(backend.upstream.requestCount() >= before + 1);
        } else {
            QCOMPARE(backend.upstream.requestCount(), before + 1);
        }
        // The run was started for this row, so any count above 0 could come only from the failed
        // exchange.
        QCOMPARE(runOf(backend, credentials).value(QStringLiteral("input_tokens")).toInteger(), 0);
        if (slow)
            return; // its time-out is too short for an answer on a busy machine

        // The error must not have closed the run: the same credentials are used once more and have
        // to work.
        backend.upstream.enqueue(chatText(QStringLiteral("Снова здесь.")));
        QCOMPARE(askProxy(m_http, credentials, modelRequest(QStringLiteral("Ещё раз"))).status, 200);
    }

    // The request that crosses the reserve is answered; the next one does not reach the upstream.
    void reserveStopsForwarding()
    {
        // A small reserve that a single answer can use up, unlike the default of 25000.
        const QJsonObject credentials = startRun(m_chat, 1500);
        // 1500 at 20 per 1000 tokens is 75000 tokens.
        m_chat.upstream.enqueue(chatText(QStringLiteral("Много думал."), 80000, 10));
        // 80000 prompt tokens cost 1600, more than the 1500 reserved. The request still succeeds,
        // because the cost is known only once the upstream has answered.
        QCOMPARE(askProxy(m_http, credentials, modelRequest(QStringLiteral("Думай"))).status, 200);
        // Counted after the first exchange, so that any further request reaching the upstream
        // would show.
        const qsizetype before = m_chat.upstream.requestCount();
        const Answer refused = askProxy(m_http, credentials, modelRequest(QStringLiteral("Ещё")));
        QCOMPARE(refused.status, 402);
        QCOMPARE(refused.errorText(), QStringLiteral("недостаточно средств"));
        // The refusal comes from the proxy's own books: a 402 that had first gone to the upstream
        // would have raised this count.
        QCOMPARE(m_chat.upstream.requestCount(), before);
    }

    // A client that leaves while the upstream works costs the server nothing.
    void clientLeavingMidExchange()
    {
        // The upstream accepts the request and then stays silent, which keeps the exchange open
        // long enough for the client to leave.
        m_slow.upstream.enqueue(ScriptedReply::withFault(ScriptedReply::Fault::Hang));
        const QJsonObject credentials = startRun(m_slow);
        const qsizetype before = m_slow.upstream.requestCount();
        QNetworkReply *pending = m_http.begin(
            "POST", credentials.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
            QJsonDocument(modelRequest(QStringLiteral("Жду"))).toJson(QJsonDocument::Compact),
            credentials.value(QStringLiteral("proxy_token")).toString());
        // Waits until the request has reached the upstream. An earlier abort could end it before
        // the proxy had begun an exchange.
        QTRY_COMPARE_WITH_TIMEOUT(m_slow.upstream.requestCount(), before + 1, 30000);
        // Abort ends the request at once. The object is freed through deleteLater, so events still
        // queued for it do not meet a deleted reply.
        pending->abort();
        pending->deleteLater();
        // Once the exchange has ended, the server still answers.
        QTRY_VERIFY2_WITH_TIMEOUT(m_slow.readLog().contains("(client gone)"), m_slow.log.constData(), 30000);
        // Needs no token, so this asks only whether the process is alive and serving.
        QCOMPARE(m_http.call("GET", m_slow.server.api() + QStringLiteral("/health")).status, 200);
    }

    // The real engine runs a turn through the devserver against a Chat Completions server: a streamed call to
    // shell, then the final answer.
    void engineRunsATurnThroughAChatServer()
    {
        QTemporaryDir folder;
        QTemporaryDir home;
        // The text is unique to this case; finding it later in the upstream's request proves that
        // the file was really read.
        writeAll(folder.filePath(QStringLiteral("README.md")), "# Проект Бета\n");
        // Passes the folder as the run's workspace, the same folder the engine is started in.
        const QJsonObject credentials = startRun(m_chat, 25000, folder.path());
        // Escaped twice on purpose. This string still holds backslashes, because it is placed
        // inside a JSON string in the stream; once decoded there, it reads
        // {"command":["cat","README.md"]}.
        const QByteArray call = "{\\\"command\\\":[\\\"cat\\\",\\\"README.md\\\"]}";
        // The call arrives in pieces, as real servers send it: first the id and name with empty
        // arguments, then the arguments alone, joined to the call by index 0. The finish reason
        // and [DONE] mark a complete stream.
        m_chat.upstream.enqueue(ScriptedReply::raw(
            200, "text/event-stream",
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_e1\",\"type\":"
            "\"function\",\"function\":{\"name\":\"shell\",\"arguments\":\"\"}}]}}]}\n\n"
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\""
                + call
                + "\"}}]}}]}\n\n"
                  "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
                  "data: [DONE]\n\n"));
        // Queued second, so it answers the request in which the engine returns the output of the
        // command.
        m_chat.upstream.enqueue(chatText(QStringLiteral("В README сказано: Проект Бета.")));
        const qsizetype before = m_chat.upstream.requestCount();

        // Points the engine at the proxy. Its base address ends in /v1, to which the engine adds
        // the route, and env_key names the variable that is set below with the run's token.
        writeAll(home.filePath(QStringLiteral("config.toml")),
                 QStringLiteral("model = \"%1\"\nmodel_provider = \"orvane\"\napproval_policy = \"never\"\n"
                                "sandbox_mode = \"read-only\"\n\n[model_providers.orvane]\nname = \"Orvane\"\n"
                                "base_url = \"%2/v1\"\nenv_key = \"ORVANE_PROXY_TOKEN\"\nwire_api = \"responses\"\n")
                     .arg(credentials.value(QStringLiteral("orvane_model")).toString(),
                          credentials.value(QStringLiteral("proxy_base_url")).toString())
                     .toUtf8());
        QProcess engine;
        // Begins with the system environment and adds to it; an empty one would lack PATH, through
        // which the engine finds cat.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes the engine read the config written above and keeps it away from the settings of
        // the user who runs the tests.
        environment.insert(QStringLiteral("CODEX_HOME"), home.path());
        environment.insert(QStringLiteral("ORVANE_PROXY_TOKEN"),
                           credentials.value(QStringLiteral("proxy_token")).toString());
        engine.setProcessEnvironment(environment);
        engine.setWorkingDirectory(folder.path());
        const QString lastMessage = home.filePath(QStringLiteral("last-message.txt"));
        // The final message goes to a file of its own, so it can be compared without picking it
        // out of the JSON events.
        engine.start(engineBinary(),
                     {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--cd"), folder.path(),
                      QStringLiteral("--sandbox"), QStringLiteral("read-only"), QStringLiteral("--output-last-message"),
                      lastMessage, QStringLiteral("Прочитай README")});
        // The fake upstream lives on this thread: wait with the event loop running.
        QSignalSpy ended(&engine, &QProcess::finished);
        // The engine's requests pass through the devserver to the fake in this process, so a
        // blocking wait would leave them unanswered until it timed out.
        QVERIFY(ended.wait(60000));
        const QByteArray events = engine.readAllStandardOutput();
        QVERIFY2(engine.exitCode() == 0, engine.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(readAll(lastMessage)).trimmed(), QStringLiteral("В README сказано: Проект Бета."));
        // The id was made up by the fake upstream, so finding it among the engine's events shows
        // that the call came through the translation intact.
        QVERIFY2(events.contains("\"call_e1\""), events.constData());

        // The second request carries the call and what the engine's shell read.
        QCOMPARE(m_chat.upstream.requestCount(), before + 2);
        const QJsonArray messages =
            bodyOf(m_chat.upstream.requests().last()).value(QStringLiteral("messages")).toArray();
        // The call and its result are the last two messages. Counting from the end leaves room for
        // any number of messages the engine puts before them.
        const QJsonObject assistant = messages.at(messages.size() - 2).toObject();
        const QJsonObject toolCall = assistant.value(QStringLiteral("tool_calls")).toArray().first().toObject();
        QCOMPARE(toolCall.value(QStringLiteral("id")).toString(), QStringLiteral("call_e1"));
        QCOMPARE(toolCall.value(QStringLiteral("function")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("shell"));
        const QJsonObject result = messages.last().toObject();
        QCOMPARE(result.value(QStringLiteral("role")).toString(), QStringLiteral("tool"));
        QCOMPARE(result.value(QStringLiteral("tool_call_id")).toString(), QStringLiteral("call_e1"));
        // Looks for a part of the text, since the engine may wrap a command's output in details of
        // its own.
        QVERIFY2(result.value(QStringLiteral("content")).toString().contains(QStringLiteral("Проект Бета")),
                 qPrintable(result.value(QStringLiteral("content")).toString()));
        // The second answer reports 40 prompt tokens, while the stream reported none. A sum above
        // 40 shows that the proxy counted the first exchange by itself.
        QVERIFY(runOf(m_chat, credentials).value(QStringLiteral("input_tokens")).toInteger() > 40);
    }

    // Bad upstream settings stop the server at its start, naming what is wrong.
    void badUpstreamSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // The name must stay unset wherever this runs, as the row depends on the lookup finding
        // nothing.
        QTest::newRow("key variable unset") << "upstream_api_key_env"
                                            << "ORVANE_TEST_NO_SUCH_VARIABLE"
                                            << "ORVANE_TEST_NO_SUCH_VARIABLE (upstream_api_key_env) is not set";
        // The value is a key that would work; putting it in the file at all is what gets refused.
        QTest::newRow("key in the file") << "upstream_api_key" << QString::fromLatin1(kKey)
                                         << "never read from the file";
        // The expected text is just the start of the message, which is enough because the case
        // searches for it within the output.
        QTest::newRow("unknown api") << "upstream_api"
                                     << "completions"
                                     << "upstream_api must be";
        QTest::newRow("not http") << "upstream_url"
                                  << "ftp://127.0.0.1/v1"
                                  << "upstream_url must be an http or https URL";
    }

    // Starts a server that must refuse its config, and looks in its output for the reason.
    void badUpstreamSettingsAreRefused()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // A valid setting to build on. A row adds its member to it or, for upstream_url, replaces
        // the address, so there is one fault at a time.
        QJsonObject config{{QStringLiteral("upstream_url"), QStringLiteral("http://127.0.0.1:9/v1")}};
        config.insert(member, value);
        DevServer server;
        QVERIFY(!server.startWithConfig(config));
        QVERIFY2(server.lastOutput.contains(message.toUtf8()), server.lastOutput.constData());
        // Matters most for the row that puts the key in the file: the complaint must name the
        // member without repeating its value.
        QVERIFY(!server.lastOutput.contains(kKey));
    }

    // Last: everything above went through the servers, and the key appears in neither their logs nor databases.
    void keyStaysOutOfLogsAndDatabases()
    {
        // Qt Test runs slots in the order they are declared, so a case added below this one would
        // escape the search. Pointers are used because the three backends must not be copied.
        for (Backend *backend : {&m_chat, &m_responses, &m_slow}) {
            // Covers the output of all earlier cases, because readLog keeps what it has collected.
            QVERIFY(!backend->readLog().contains(kKey));
            QDir data(backend->server.dataDir());
            // Goes through every file in the data folder and not just the database by name, so
            // files kept beside it are searched too.
            for (const QString &name : data.entryList(QDir::Files)) {
                QVERIFY2(!readAll(data.filePath(name)).contains(kKey), qPrintable(name));
            }
        }
    }
};

// Runs without a display, and its application object gives the fake servers on this thread the
// event loop they depend on.
QTEST_GUILESS_MAIN(DevServerUpstreamTest)
#include "test_devserver_upstream.moc"
