// LocalAgent end to end: the real orvane-cli against the real orvane-devserver,
// and fake engines (tests/fake_engines) against a scripted backend where a
// fault must be forced.

#include "agent/engine_home.h"
#include "agent/local_agent.h"
#include "agent/local_agent_lines.h"
#include "agent/local_agent_uploader.h"
#include "api/api_client.h"
#include "core/errors.h"
#include "core/timestamp.h"

#include "../support/fast_api_options.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace orvane;
using orvane::testing::fastApiOptions;

namespace {

// Both macros must expand to string literals, because they are joined to the neighbouring literal
// at compile time. The closing slash lets a test append a bare script name such as "record.py".
const QString kFakeEngines = QStringLiteral(ORVANE_SOURCE_DIR "/tests/fake_engines/");
const QString kRealEngine = QStringLiteral(ORVANE_BIN_DIR "/orvane-cli");

// The last argument turns exceptions off, so malformed or empty bytes give a discarded value
// instead of a throw. The request handler below relies on this: a request without a body is still
// recorded and answered.
Json parseJson(const QByteArray &bytes)
{
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// Answers every run request and remembers it; the completion can be made to fail.
class ScriptedBackend
{
public:
    // A copy of the parts the tests look at, because the server's own request object is only lent
    // to the handler for the length of the call.
    struct Request {
        QHttpServerRequest::Method method;
        QString path;
        Json body;
    };

    // No route is registered, so each request falls through to the missing handler, whatever its
    // path. Port 0 lets the system pick a free port, and listen() returns the one it chose;
    // baseUrl() builds on it. The handler keeps a pointer to this object, so the object must stay
    // where it is while the server can still receive requests.
    ScriptedBackend()
    {
        m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            Request recorded{request.method(), request.url().path(), parseJson(request.body())};
            // Recorded before the answer is chosen, so refused requests count too.
            // failedCompletionRunsFailurePath() depends on that when it counts repeated sends.
            m_requests.push_back(recorded);
            // Only PATCH requests, the completions, can be refused. Event uploads keep succeeding,
            // which lets a test see what the failure path reports while completions are being
            // turned down.
            if (recorded.method == QHttpServerRequest::Method::Patch && m_completionStatus != 200) {
                responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), m_completionError}})
                                    .toJson(QJsonDocument::Compact),
                                "application/json", QHttpServerResponder::StatusCode(m_completionStatus));
                return;
            }
            responder.write(QByteArrayLiteral("{\"ok\": true}"), "application/json");
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    // The prefix is part of the address given to the client, so recorded paths contain it: a
    // completion shows up as "/api/v1/projects/...", while error texts in the tests name the path
    // without it.
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port); }
    [[nodiscard]] quint16 port() const { return m_port; }
    // Every completion is refused with this status and error text.
    void refuseCompletions(int status, const QString &error)
    {
        // Read when a request arrives, so the change holds for completions that come after the
        // call. The status 200 means "accept" and makes the error text irrelevant.
        m_completionStatus = status;
        m_completionError = error;
    }

    // Event bodies in the order the requests arrived, which need not be the order the agent made
    // the events in, since uploads overlap. The bodies are copies, so callers may sort or keep
    // them.
    [[nodiscard]] std::vector<Json> events() const
    {
        std::vector<Json> bodies;
        for (const Request &request : m_requests) {
            if (request.method == QHttpServerRequest::Method::Post && request.path.endsWith(QLatin1String("/events"))) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
    // One entry per request received, not per completion meant: a client that sends the same
    // completion five times leaves five entries here.
    [[nodiscard]] std::vector<Request> completions() const
    {
        std::vector<Request> found;
        for (const Request &request : m_requests) {
            if (request.method == QHttpServerRequest::Method::Patch) {
                found.push_back(request);
            }
        }
        return found;
    }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_completionStatus = 200;
    QString m_completionError;
    // Grows for the life of the object and is never cleared; init() replaces the whole backend to
    // start from an empty list.
    std::vector<Request> m_requests;
};

// What one run left behind. When run() returns, result is set and error stays empty; when it
// throws, result stays empty and error holds the text. finished is needed as well, for tests that
// poll a run still in progress.
struct Outcome {
    std::optional<LocalAgentRunResult> result;
    QString error; // text of the exception run() threw
    std::vector<ProcessEvent> events;
    bool finished = false; // run() has returned or thrown
};

// The credentials, servers, project and texts are taken by value because a coroutine outlives the
// call that started it: references to a caller's temporaries would dangle after the first
// suspension. The agent and the outcome are pointers and have to stay alive until the task is
// done. Each call adds a connection that lasts as long as the agent, so use a new agent for each
// outcome.
QCoro::Task<> runInto(LocalAgent *agent, Outcome *outcome, LocalRunCredentials credentials,
                      QList<McpServerConfig> servers, LocalProject project, QString prompt, QString mode)
{
    // Connected before run() is called, because events emitted on the way to its first suspension
    // would otherwise be lost, the start event among them.
    QObject::connect(agent, &LocalAgent::eventArrived, agent,
                     [outcome](const ProcessEvent &event) { outcome->events.push_back(event); });
    // A thrown error becomes text here, so waiting on the task does not throw and the test can
    // compare the message. The flag is set after the try block and therefore covers both ways out.
    try {
        outcome->result = co_await agent->run(credentials, servers, project, prompt, mode);
    } catch (const std::exception &error) {
        outcome->error = errorText(error);
    }
    outcome->finished = true;
}

QStringList kinds(const std::vector<ProcessEvent> &events)
{
    QStringList list;
    for (const ProcessEvent &event : events) {
        list << event.kind;
    }
    return list;
}

// A body without an event type gives an empty string instead of an exception, so the list stays as
// long as the input and the first and last entries keep their meaning.
QStringList eventTypes(const std::vector<Json> &bodies)
{
    QStringList types;
    for (const Json &body : bodies) {
        types << QString::fromStdString(body.value("event_type", std::string()));
    }
    return types;
}

// A null value has nothing to iterate and gives an empty list. An item that is not a string
// throws, which ends the test instead of hiding the wrong type.
QStringList stringList(const Json &list)
{
    QStringList result;
    for (const Json &item : list) {
        result << QString::fromStdString(item.get<std::string>());
    }
    return result;
}

// A small orvane-devserver of our own for the runs that go end to end.
class DevServerProcess
{
public:
    // Starts the server on a port of its own choosing and learns the address from its standard
    // output. Returns false when the process does not start within 10 seconds, ends early, or
    // prints no address within 20 seconds. The data folder must exist for as long as the server
    // runs.
    bool start(const QString &dataDir)
    {
        m_process.setProgram(QStringLiteral(ORVANE_BIN_DIR "/orvane-devserver"));
        m_process.setArguments({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QStringLiteral("0"), QStringLiteral("--data"), dataDir});
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            // Short waits of 200 ms let the loop notice a server that has exited, or the overall
            // limit, without blocking for the full 20 seconds.
            if (m_process.waitForReadyRead(200)) {
                // Output is collected across reads because the line may arrive in pieces. Until
                // the line break is there, the end test below fails and the loop keeps reading.
                out += m_process.readAllStandardOutput();
                const qsizetype at = out.indexOf("listening on ");
                const qsizetype end = out.indexOf('\n', at);
                if (at >= 0 && end > at) {
                    // 13 is the length of "listening on ". For the output "listening on X\n", at
                    // is 0 and end is 14, so mid(13, 1) gives "X". Text printed before the marker
                    // only shifts at, and the arithmetic still holds.
                    m_api = QString::fromUtf8(out.mid(at + 13, end - at - 13)).trimmed();
                    return true;
                }
            }
        }
        return false;
    }
    // Asks first and kills after 5 seconds, then waits again so that the process is really gone.
    // The tests declare the temporary data folder before the server; locals are destroyed in
    // reverse, so the server stops before its folder is deleted. Keep that order.
    ~DevServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    [[nodiscard]] QString api() const { return m_api; }

private:
    QProcess m_process;
    QString m_api;
};

} // namespace

// The tests share one scratch folder, which is also the current directory, while init() gives each
// row a new backend and client. The usual course is: installEngine(), makeProject(), run the
// agent, check the outcome, wait until the uploader is idle, and only then look at what the
// backend received. Without that wait the last events and the completion may still be on their
// way.
class TestLocalAgent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each data row, not just once per test function, so
    // completions().at(0) always means the current row's first completion.
    void init();
    void cleanupTestCase();

    void startsEngineWithIsolatedEnvironmentAndPrompt_data();
    void startsEngineWithIsolatedEnvironmentAndPrompt();
    void answerFallsBackToAssistantTexts();
    void runtimeGuidanceWrapsPromptForMcpServers();
    void fakeEngineOutcomes_data();
    void fakeEngineOutcomes();
    void cancelStopsEngine_data();
    void cancelStopsEngine();
    void preparationFailuresReachBackendAndCaller_data();
    void preparationFailuresReachBackendAndCaller();
    void failedCompletionRunsFailurePath_data();
    void failedCompletionRunsFailurePath();
    void floodKeepsEveryLine();
    void lineSplitterHandlesBreaksAndCaps_data();
    void lineSplitterHandlesBreaksAndCaps();
    void failureMessage_data();
    void failureMessage();

    void devserverCompletedRun();
    void devserverReadOnlyRunDoesNotWrite();
    void devserverDroppedConnectionResumes();
    void devserverEngineThatCannotStart_data();
    void devserverEngineThatCannotStart();
    void devserverRefusesCompletionOfAFinishedRun();

private:
    void installEngine(const QString &target);
    LocalProject makeProject(const QString &name, bool skipWarmup = true);
    Outcome runToEnd(LocalAgent &agent, const LocalProject &project, const QString &prompt,
                     const QString &mode = QStringLiteral("chat"), const QList<McpServerConfig> &servers = {});
    LocalRunCredentials credentials() const;

    // Lives as long as the test object, so project folders made by one test are still there for
    // the next. Give each project its own name, or leftovers such as an existing skills folder
    // change the course of the run.
    QTemporaryDir m_work;
    // Restored at the end, so that the process does not stay in a folder that is about to be
    // removed.
    QString m_previousDir;
    std::unique_ptr<ScriptedBackend> m_backend;
    // Shared, because agents are given the same client that the fixture holds.
    std::shared_ptr<ApiClient> m_api;
};

void TestLocalAgent::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The engine is looked up under the current directory (vendor/orvane-cli/), so
    // each test places the engine it needs there.
    m_previousDir = QDir::currentPath();
    // Changes the directory of the whole process. Relative paths used by any test in this class
    // are therefore resolved inside the scratch folder.
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("vendor/orvane-cli")));
    // Model credentials of the application's own environment must never reach the engine.
    qputenv("OPENAI_API_KEY", "sk-must-not-leak");
    // A value different from the run's own token. The environment check later expects
    // "proxy-secret", so it fails if the inherited value is passed on in its place.
    qputenv("ORVANE_PROXY_TOKEN", "inherited-token");
}

void TestLocalAgent::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

// The backend has to exist before the client, since the client is built with the address and port
// that the new backend was given.
void TestLocalAgent::init()
{
    m_backend = std::make_unique<ScriptedBackend>();
    m_api = std::make_shared<ApiClient>(QStringLiteral("access"), QStringLiteral("refresh"),
                                        ApiClient::SessionRefreshed{}, fastApiOptions(m_backend->baseUrl()));
}

// Makes the link in the vendor folder point to the given engine, replacing the previous test's. An
// empty target leaves no link, which is how the "engine cannot be found" row is set up. A QVERIFY
// failing in here returns from this helper only: the failure is recorded, but the calling test
// goes on.
void TestLocalAgent::installEngine(const QString &target)
{
    const QString link = m_work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli"));
    // QFile::link() does not overwrite an existing file, so the old link has to go first. Removing
    // a symbolic link leaves the engine it points to untouched.
    QFile::remove(link);
    if (!target.isEmpty()) {
        QVERIFY(QFile::link(target, link));
    }
}

// Derives the id, title, folder and server id from one name and creates the folder. The server id
// ends up in upload paths: the name "record-chat" gives ".../projects/server-record-chat/...".
// Tests against the dev server overwrite it with the id the server assigned.
LocalProject TestLocalAgent::makeProject(const QString &name, bool skipWarmup)
{
    LocalProject project;
    project.id = QStringLiteral("local-") + name;
    project.title = QStringLiteral("Проект ") + name;
    project.path = m_work.filePath(QStringLiteral("projects/") + name);
    project.serverProjectId = QStringLiteral("server-") + name;
    QDir().mkpath(project.path);
    // The warm-up is left out when the skills folder is already there, so an empty one is enough.
    // Tests that pass false start without it and go through the warm-up with the installed engine.
    if (skipWarmup) {
        // Fake engines have no warm-up command.
        QDir().mkpath(project.path + QStringLiteral("/.orvane-home/skills/.system"));
    }
    return project;
}

LocalRunCredentials TestLocalAgent::credentials() const
{
    LocalRunCredentials credentials;
    credentials.runId = QStringLiteral("run-1");
    credentials.proxyToken = QStringLiteral("proxy-secret");
    credentials.proxyBaseUrl = QStringLiteral("http://127.0.0.1:9/proxy/");
    credentials.model = QStringLiteral("orvane-test");
    return credentials;
}

// Blocks until run() has returned or thrown, but keeps the event loop turning, which the scripted
// backend in this same thread needs in order to answer. Uploads may still be pending on return, so
// callers wait for the uploader before they check the backend. Tests that must act during a run
// call runInto() directly.
Outcome TestLocalAgent::runToEnd(LocalAgent &agent, const LocalProject &project, const QString &prompt,
                                 const QString &mode, const QList<McpServerConfig> &servers)
{
    Outcome outcome;
    QCoro::waitFor(runInto(&agent, &outcome, credentials(), servers, project, prompt, mode));
    return outcome;
}

// The read-only modes expect one argument more than the modes with full access, 19 against 18. A
// change to the engine's command line has to be carried into all four rows. The sandbox values
// include their quotes because they are compared with the raw text of config.toml.
void TestLocalAgent::startsEngineWithIsolatedEnvironmentAndPrompt_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("argumentCount");
    QTest::addColumn<QString>("sandbox");
    QTest::newRow("message is read-only") << "message" << 19 << "\"read-only\"";
    QTest::newRow("planning is read-only") << "planning" << 19 << "\"read-only\"";
    QTest::newRow("chat has full access") << "chat" << 18 << "\"danger-full-access\"";
    QTest::newRow("development has full access") << "development" << 18 << "\"danger-full-access\"";
}

// The fake engine writes the arguments, working directory, standard input and environment it was
// given to engine-record.json. The test reads that record back, then compares the generated
// configuration, the completion and the uploaded events with what the caller saw.
void TestLocalAgent::startsEngineWithIsolatedEnvironmentAndPrompt()
{
    QFETCH(QString, mode);
    QFETCH(int, argumentCount);
    QFETCH(QString, sandbox);
    installEngine(kFakeEngines + QStringLiteral("record.py"));
    const LocalProject project = makeProject(QStringLiteral("record-") + mode);
    // An answer left from an earlier run must not be taken for this one's.
    QDir().mkpath(project.path + QStringLiteral("/.orvane-runtime"));
    QFile stale(project.path + QStringLiteral("/.orvane-runtime/last-message.txt"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // If this text were picked up, the completion's summary checked below would be "old answer"
    // instead of the text the engine wrote in this run.
    stale.write("old answer");
    stale.close();

    LocalAgent agent(m_api);
    // The trailing spaces and line break are there to be kept: the engine's standard input must
    // equal this string to the last character. With MCP servers the prompt is wrapped and its end
    // is trimmed, as runtimeGuidanceWrapsPromptForMcpServers() shows.
    const QString prompt = QStringLiteral("Сделай что-нибудь полезное  \n");
    const Outcome outcome = runToEnd(agent, project, prompt, mode);
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));
    QVERIFY(!outcome.result->error);

    QFile recordFile(project.path + QStringLiteral("/engine-record.json"));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    const Json record = parseJson(recordFile.readAll());
    const QStringList argv = stringList(record["argv"]);
    QCOMPARE(argv.size(), argumentCount);
    QCOMPARE(argv.first(), QStringLiteral("exec"));
    // The prompt is not among the arguments. A lone "-" stands last, and the prompt itself is
    // checked on standard input below.
    QCOMPARE(argv.last(), QStringLiteral("-"));
    // If the option were missing, indexOf() would give -1 and this would read the first argument,
    // "exec". The comparison then fails with a readable message rather than reading out of range.
    QCOMPARE(argv[argv.indexOf(QStringLiteral("--cd")) + 1], project.path);
    // Canonical paths are compared because the engine reports its directory with symbolic links
    // resolved, while the temporary folder's path may run through one.
    QCOMPARE(QDir(QString::fromStdString(record["cwd"].get<std::string>())).canonicalPath(),
             QDir(project.path).canonicalPath());
    // Without MCP servers the engine receives the prompt exactly.
    QCOMPARE(QString::fromStdString(record["stdin"].get<std::string>()), prompt);

    const Json &env = record["env"];
    const QString home = project.path + QStringLiteral("/.orvane-home");
    // Both home variables point into the project, so the engine's settings and state stay apart
    // from those of the user who runs the application.
    QCOMPARE(QString::fromStdString(env["CODEX_HOME"].get<std::string>()), home);
    QCOMPARE(QString::fromStdString(env["HOME"].get<std::string>()), home);
    QCOMPARE(env["ORVANE_PROXY_TOKEN"].get<std::string>(), std::string("proxy-secret"));
    QCOMPARE(env["LANG"].get<std::string>(), std::string("en_US.UTF-8"));
    QVERIFY(!env.contains("OPENAI_API_KEY"));

    QFile config(home + QStringLiteral("/config.toml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QString configText = QString::fromUtf8(config.readAll());
    // The position is part of the check: in TOML a key written after a table header belongs to
    // that table, so a top-level key has to come before the first table.
    QVERIFY(configText.startsWith(QStringLiteral("model = \"orvane-test\"\n")));
    QVERIFY(configText.contains(QStringLiteral("sandbox_mode = ") + sandbox + QLatin1Char('\n')));
    QVERIFY(configText.contains(QStringLiteral("base_url = \"http://127.0.0.1:9/proxy/v1\"\n")));
    // The token travels in the environment alone. The configuration stays in the project folder
    // after the run and must not hold it.
    QVERIFY(!configText.contains(QStringLiteral("proxy-secret")));

    // The last-message file wins over the assistant texts; the summary is the answer.
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const auto completions = m_backend->completions();
    QCOMPARE(completions.size(), std::size_t(1));
    QCOMPARE(completions[0].path, QStringLiteral("/api/v1/projects/server-record-%1/local-runs/run-1").arg(mode));
    const Json &body = completions[0].body;
    QCOMPARE(body["status"].get<std::string>(), std::string("completed"));
    QCOMPARE(QString::fromStdString(body["summary"].get<std::string>()), QStringLiteral("итоговый ответ"));
    QVERIFY(!body.contains("error_message"));
    QStringList keys;
    for (const auto &[key, value] : body["output"].items()) {
        keys << QString::fromStdString(key);
    }
    // The lists are compared in order, so this also requires the JSON type to keep keys as they
    // were inserted. With sorted keys "assistant_response" would come first.
    QCOMPARE(keys,
             (QStringList{"origin", "exit_code", "orvane_model", "stdout_tail", "stderr_tail", "assistant_response"}));
    QCOMPARE(body["output"]["origin"].get<std::string>(), std::string("desktop-orvane"));
    QCOMPARE(body["output"]["exit_code"].get<int>(), 0);
    QCOMPARE(body["output"]["orvane_model"].get<std::string>(), std::string("orvane-test"));
    QCOMPARE(QString::fromStdString(body["output"]["assistant_response"].get<std::string>()),
             QStringLiteral("итоговый ответ"));
    QCOMPARE(stringList(body["output"]["stderr_tail"]).join(QLatin1Char('\n')), QStringLiteral("note on stderr"));
    QCOMPARE(stringList(body["output"]["stdout_tail"]).size(), 6);

    // The start reaches the backend first and the closing event last; the uploads between them overlap, so
    // their order is the order of their times, which must be the order of the callback.
    std::vector<Json> uploaded = m_backend->events();
    // Equal counts mean that no event was dropped or sent twice. The loop below also needs this,
    // because it uses one index for both lists.
    QCOMPARE(uploaded.size(), outcome.events.size());
    const QStringList types = eventTypes(uploaded);
    QCOMPARE(types.first(), QStringLiteral("desktop_orvane_start"));
    QCOMPARE(types.last(), QStringLiteral("desktop_orvane_completed"));
    QVERIFY(types.contains(QStringLiteral("desktop_orvane_stdout")));
    QVERIFY(types.contains(QStringLiteral("desktop_orvane_stderr")));
    // A time that cannot be parsed becomes the smallest possible value and sorts to the front. The
    // comparison in the loop then reports the mismatch, and no empty optional is dereferenced.
    const auto timeOf = [](const Json &event) {
        const auto time = Timestamp::parse(QString::fromStdString(event["payload"]["created_at"].get<std::string>()));
        return time ? time->usecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // Arrival order is not reliable between the first and last event, so the uploads are put in
    // order of their own times. The loop checks that the callback's times increase strictly; with
    // no ties, there is only one correct order.
    std::stable_sort(uploaded.begin(), uploaded.end(),
                     [&](const Json &a, const Json &b) { return timeOf(a) < timeOf(b); });
    for (std::size_t i = 0; i < uploaded.size(); ++i) {
        if (i > 0) {
            QVERIFY2(outcome.events[i - 1].createdAt < outcome.events[i].createdAt, "event times must increase");
        }
        QCOMPARE(QString::fromStdString(uploaded[i]["payload"]["created_at"].get<std::string>()),
                 outcome.events[i].createdAt.toIso());
        QCOMPARE(QString::fromStdString(uploaded[i]["summary"].get<std::string>()), outcome.events[i].title);
        const Json &payload = uploaded[i]["payload"];
        QCOMPARE(QString::fromStdString(payload["kind"].get<std::string>()), outcome.events[i].kind);
        QVERIFY(payload.contains("detail"));
        // Local time, written without an offset.
        const QString createdAt = QString::fromStdString(payload["created_at"].get<std::string>());
        QVERIFY2(!createdAt.endsWith(QLatin1Char('Z')) && !createdAt.contains(QLatin1Char('+')), qPrintable(createdAt));
    }
    QCOMPARE(uploaded.front()["payload"]["metadata"]["category"].get<std::string>(), std::string("lifecycle"));
    QCOMPARE(QString::fromStdString(uploaded.front()["payload"]["detail"].get<std::string>()), project.path);
    // An event without a detail still sends the key with a null value, whereas empty metadata is
    // left out altogether. The loop above has already checked that "detail" is present on each
    // event.
    QVERIFY(uploaded.back()["payload"]["detail"].is_null());
    QVERIFY(!uploaded.back()["payload"].contains("metadata"));
    QCOMPARE(outcome.events.back().kind, QStringLiteral("done"));
    QCOMPARE(outcome.events.back().title, QStringLiteral("Orvane завершил работу"));
}

void TestLocalAgent::answerFallsBackToAssistantTexts()
{
    installEngine(kFakeEngines + QStringLiteral("record.py"));
    const LocalProject project = makeProject(QStringLiteral("fallback"));
    LocalAgent agent(m_api);
    // The same script as in the test above, run with another prompt. Here the answer has to be put
    // together from the assistant texts in the output, since no last-message file supplies it.
    const Outcome outcome = runToEnd(agent, project, QStringLiteral("no-last-message"));
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const Json body = m_backend->completions().at(0).body;
    // A repeated text counts once; the same text after another one counts again.
    QCOMPARE(QString::fromStdString(body["output"]["assistant_response"].get<std::string>()),
             QStringLiteral("первый\n\nвторой\n\nпервый"));
    // The summary is the same answer with the blank lines between the texts folded into single
    // spaces, so it fits on one line.
    QCOMPARE(QString::fromStdString(body["summary"].get<std::string>()), QStringLiteral("первый второй первый"));
}

// The server entries carry odd spacing and case on purpose of the checks: " Site-Copy " is listed
// as "Site-Copy" but named "site-copy" in the hint, and the arguments " server.js " and "  " come
// out as "node server.js", one trimmed and the other dropped.
void TestLocalAgent::runtimeGuidanceWrapsPromptForMcpServers()
{
    installEngine(kFakeEngines + QStringLiteral("record.py"));
    const LocalProject project = makeProject(QStringLiteral("guidance"));
    McpServerConfig siteCopy;
    siteCopy.name = QStringLiteral(" Site-Copy ");
    siteCopy.transport = QStringLiteral("http");
    siteCopy.url = QStringLiteral("http://127.0.0.1:7001/mcp");
    McpServerConfig tool;
    tool.name = QStringLiteral("files");
    tool.command = QStringLiteral("node");
    tool.args = {QStringLiteral(" server.js "), QStringLiteral("  ")};
    McpServerConfig disabled = tool;
    disabled.name = QStringLiteral("off");
    disabled.enabled = false;

    LocalAgent agent(m_api);
    const Outcome outcome = runToEnd(agent, project, QStringLiteral("Скопируй сайт\n\n"), QStringLiteral("chat"),
                                     {siteCopy, disabled, tool});
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));
    QFile recordFile(project.path + QStringLiteral("/engine-record.json"));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    const QString stdinText = QString::fromStdString(parseJson(recordFile.readAll())["stdin"].get<std::string>());
    const QStringList lines = stdinText.split(QLatin1Char('\n'));
    QCOMPARE(lines[0], QStringLiteral("Контекст локального запуска Orvane:"));
    QCOMPARE(lines[1], QStringLiteral("- Проект: Проект guidance"));
    QCOMPARE(lines[2], QStringLiteral("- Рабочая папка: ") + project.path);
    QCOMPARE(lines[4], QStringLiteral("Доступные MCP серверы:"));
    QCOMPARE(lines[5], QStringLiteral("- Site-Copy (HTTP): http://127.0.0.1:7001/mcp"));
    // The disabled server was passed between the other two, so finding "files" directly after
    // "Site-Copy" shows that it was skipped and left no gap.
    QCOMPARE(lines[6], QStringLiteral("- files (stdio): node server.js"));
    QVERIFY(stdinText.contains(QStringLiteral("используй MCP site-copy")));
    QVERIFY(!stdinText.contains(QStringLiteral("MCP site-html")));
    // The prompt was given with two line breaks at its end and arrives with one, so the wrapped
    // form trims the end of the task, unlike the unwrapped one.
    QVERIFY(stdinText.endsWith(QStringLiteral("\nОригинальная задача:\nСкопируй сайт\n")));
}

// Plain literals are stored as QString by Qt Test, which is why the columns have that type. An
// empty error means that none is expected. The text in the first row is the same one
// failureMessage_data() expects for error lines that contain 429.
void TestLocalAgent::fakeEngineOutcomes_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("closingKind");

    QTest::newRow("error object and exit 1")
        << "error_exit.py"
        << "failed"
        << "DeepSeek временно ограничил запросы. Попробуйте позже или проверьте лимиты ключа." << QString() << "error";
    // Bytes that are not valid UTF-8 come out as U+FFFD, and the run still completes with the rest
    // of the text intact.
    QTest::newRow("invalid UTF-8 and escape sequences")
        << "garbage.py"
        << "completed" << QString() << QStringLiteral("ответ \uFFFD") << "done";
    // Only the long line is cut. The line after it must be read normally, and the expected answer
    // comes from there.
    QTest::newRow("a 10 MB line") << "huge_line.py"
                                  << "completed" << QString() << "after the long line"
                                  << "done";
}

void TestLocalAgent::fakeEngineOutcomes()
{
    QFETCH(QString, engine);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(QString, answer);
    QFETCH(QString, closingKind);
    installEngine(kFakeEngines + engine);
    const LocalProject project = makeProject(QFileInfo(engine).baseName());

    LocalAgent agent(m_api);
    const Outcome outcome = runToEnd(agent, project, QStringLiteral("go"));
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.result->status, status);
    // An absent error and an empty expected text compare equal this way, so one line serves the
    // completed rows as well as the failed one.
    QCOMPARE(outcome.result->error.value_or(QString()), error);
    QCOMPARE(outcome.events.back().kind, closingKind);
    QCOMPARE(outcome.events.back().detail.value_or(QString()), error);

    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const Json body = m_backend->completions().at(0).body;
    QCOMPARE(QString::fromStdString(body["status"].get<std::string>()), status);
    QCOMPARE(QString::fromStdString(body["output"].value("assistant_response", std::string())), answer);
    if (!error.isEmpty()) {
        QCOMPARE(QString::fromStdString(body["error_message"].get<std::string>()), error);
        QCOMPARE(QString::fromStdString(body["summary"].get<std::string>()),
                 QStringLiteral("Orvane завершился с ошибкой."));
        QCOMPARE(body["output"]["exit_code"].get<int>(), 1);
    }
    for (const ProcessEvent &event : outcome.events) {
        // The replace handler keeps dump() from throwing when a string in the metadata is not
        // valid UTF-8, which this engine output may well contain.
        const QString text = event.title + event.detail.value_or(QString())
            + QString::fromStdString(event.metadata.dump(-1, ' ', false, Json::error_handler_t::replace));
        QVERIFY2(!text.contains(QChar(0x1B)) && !text.contains(QChar(0)), qPrintable(text));
    }
    // Every raw line and every cleaned error line stays within the cap.
    for (const QString &line : stringList(body["output"]["stdout_tail"])) {
        // The cap is in bytes and size() counts UTF-16 units. The comparison still holds, because
        // decoding UTF-8 never gives more units than there were bytes: two bytes of Cyrillic
        // become one unit, four bytes of an emoji become two.
        QVERIFY(line.size() <= LineSplitter::kDefaultMaxLineBytes);
    }
    QCOMPARE(eventTypes(m_backend->events()).last(), QStringLiteral("desktop_orvane_") + status);
}

void TestLocalAgent::cancelStopsEngine_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("status");
    QTest::newRow("ends on the termination signal") << "hang.py"
                                                    << "canceled";
    QTest::newRow("ignores the termination signal") << "ignore_term.py"
                                                    << "canceled";
    // A stop the engine answers with exit status 0 is a completed run.
    QTest::newRow("exits cleanly when stopped") << "graceful_stop.py"
                                                << "completed";
}

// The run is started without waiting for it, so that cancel() can be called while the engine
// works. The final status depends on how the engine ended, not just on the request: an exit status
// of 0 makes it a completed run.
void TestLocalAgent::cancelStopsEngine()
{
    QFETCH(QString, engine);
    QFETCH(QString, status);
    installEngine(kFakeEngines + engine);
    const LocalProject project = makeProject(QFileInfo(engine).baseName());
    LocalAgent::Options options;
    // Ample for a clean stop on a busy machine; an engine that ignores the
    // request is killed after it.
    options.cancelGracePeriod = std::chrono::seconds(3);
    LocalAgent agent(m_api, options);

    Outcome outcome;
    // The coroutine runs at once up to its first suspension and goes on whenever the event loop
    // turns, which the waits below provide. The agent and outcome are declared before the task
    // because the coroutine uses both.
    auto task = runInto(&agent, &outcome, credentials(), {}, project, QStringLiteral("go"), QStringLiteral("chat"));
    // Wait until the engine is really running (its first line arrived).
    QTRY_VERIFY_WITH_TIMEOUT(outcome.events.size() >= 2, 20000);
    QVERIFY(agent.isRunning());
    // This only asks for the stop. The engine gets the grace period of 3 seconds to end by itself,
    // so the outcome has to be awaited; the 30 seconds below leave ample room for that and for the
    // kill after it.
    agent.cancel();
    // Left alone, each of these engines runs for an hour.
    QTRY_VERIFY2_WITH_TIMEOUT(outcome.finished, "the engine was not stopped", 30000);
    QVERIFY(!agent.isRunning());
    // The request is cleared along with the running state, so it cannot carry over to a later run
    // of the same agent.
    QVERIFY(!agent.cancelRequested());

    QCOMPARE(outcome.result->status, status);
    // A cancelled run carries no error text, although its closing event below has the kind
    // "error". Callers have to tell it apart by the status.
    QVERIFY(!outcome.result->error);
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    if (status == QLatin1String("completed")) {
        const Json body = m_backend->completions().at(0).body;
        QCOMPARE(body["output"]["exit_code"].get<int>(), 0);
        QCOMPARE(QString::fromStdString(body["output"]["assistant_response"].get<std::string>()),
                 QStringLiteral("остановлено"));
        QCOMPARE(outcome.events.back().title, QStringLiteral("Orvane завершил работу"));
        return;
    }
    QCOMPARE(outcome.events.back().kind, QStringLiteral("error"));
    QCOMPARE(outcome.events.back().title, QStringLiteral("Orvane завершился с ошибкой"));
    QVERIFY(!outcome.events.back().detail);
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const Json body = m_backend->completions().at(0).body;
    QCOMPARE(body["status"].get<std::string>(), std::string("canceled"));
    QCOMPARE(QString::fromStdString(body["summary"].get<std::string>()),
             QStringLiteral("Локальный запуск Orvane остановлен."));
    // Only "not 0" is checked, because the two engines end differently: one on the termination
    // signal, the other when it is killed.
    QVERIFY(body["output"]["exit_code"].get<int>() != 0);
    QCOMPARE(eventTypes(m_backend->events()).last(), QStringLiteral("desktop_orvane_canceled"));
}

void TestLocalAgent::preparationFailuresReachBackendAndCaller_data()
{
    QTest::addColumn<bool>("withEngine");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("error");
    QTest::newRow("engine cannot be found")
        << false << true << QStringLiteral("Локальный движок Orvane не найден рядом с приложением.");
    QTest::newRow("folder does not exist") << true << false << QStringLiteral("Папка проекта не найдена: ");
}

// These failures come before the engine is started. The caller gets an exception and a single
// event, and the backend still receives a failed completion, so the run does not stay open there.
void TestLocalAgent::preparationFailuresReachBackendAndCaller()
{
    QFETCH(bool, withEngine);
    QFETCH(bool, withFolder);
    QFETCH(QString, error);
    // The empty target is passed on purpose: it removes the link an earlier test left behind,
    // which would otherwise be found.
    installEngine(withEngine ? kFakeEngines + QStringLiteral("record.py") : QString());
    LocalProject project = makeProject(QStringLiteral("prep"));
    if (!withFolder) {
        // The project's own folder was already created by makeProject(), so the path is moved to
        // one that nothing creates.
        project.path = m_work.filePath(QStringLiteral("projects/missing"));
    }
    // Only the missing-folder message ends with a path, and that path is not known until the
    // scratch folder exists, so it cannot be written in the data table.
    const QString expected = withFolder ? error : error + project.path;

    LocalAgent agent(m_api);
    const Outcome outcome = runToEnd(agent, project, QStringLiteral("go"));
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.error, expected);
    // There is no start event, unlike a run whose engine was found but could not be executed; see
    // devserverEngineThatCannotStart().
    QCOMPARE(outcome.events.size(), std::size_t(1));
    QCOMPARE(outcome.events[0].kind, QStringLiteral("error"));
    QCOMPARE(outcome.events[0].title, QStringLiteral("Orvane не запустился"));
    QCOMPARE(outcome.events[0].detail.value_or(QString()), expected);
    QVERIFY(!agent.isRunning());

    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const Json body = m_backend->completions().at(0).body;
    QCOMPARE(body["status"].get<std::string>(), std::string("failed"));
    QCOMPARE(QString::fromStdString(body["summary"].get<std::string>()),
             QStringLiteral("Локальный запуск Orvane не удалось выполнить."));
    QCOMPARE(QString::fromStdString(body["error_message"].get<std::string>()), expected);
    // The whole object is compared, so an exit code or output tails appearing here would fail the
    // test too. With no engine process there is nothing to put in them.
    QVERIFY2(body["output"] == (Json{{"origin", "desktop-orvane"}, {"error", toStd(expected)}}),
             body["output"].dump().c_str());
    QCOMPARE(eventTypes(m_backend->events()), QStringList{QStringLiteral("desktop_orvane_failed")});
}

void TestLocalAgent::failedCompletionRunsFailurePath_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("resumes");
    QTest::addColumn<int>("sendsPerCompletion");
    // Unreachable for now: repeated, then the caller may resume later.
    QTest::newRow("503") << 503 << "service unavailable" << true << 5;
    // Refused for good: sent once, and the run has simply failed.
    QTest::newRow("400") << 400 << "status must be completed, canceled or failed" << false << 1;
    QTest::newRow("404") << 404 << "run not found" << false << 1;
}

// The engine ran to its end, but the backend does not take the completion:
// run() throws the completion's error after the failure path told the backend
// and the caller, and no closing event of a finished run goes out.
void TestLocalAgent::failedCompletionRunsFailurePath()
{
    QFETCH(int, status);
    QFETCH(QString, refusal);
    QFETCH(bool, resumes);
    QFETCH(int, sendsPerCompletion);
    installEngine(kFakeEngines + QStringLiteral("record.py"));
    const LocalProject project = makeProject(QStringLiteral("completion-%1").arg(status));
    m_backend->refuseCompletions(status, refusal);

    LocalAgent agent(m_api);
    const Outcome outcome = runToEnd(agent, project, QStringLiteral("go"));
    QVERIFY(!outcome.result);
    const QString runPath = QStringLiteral("/projects/server-completion-%1/local-runs/run-1").arg(status);
    // The error text starts with the request path in square brackets, without the "/api/v1"
    // prefix. For the 404 row that is "[/projects/server-completion-404/local-runs/run-1] ".
    QVERIFY2(outcome.error.startsWith(u'[' + runPath + QStringLiteral("] ")), qPrintable(outcome.error));
    QCOMPARE(isTransientConnectivityError(outcome.error), resumes);
    QVERIFY(!agent.isRunning());
    QVERIFY(!agent.cancelRequested());
    // A failure that may pass is shown as still running, so that the caller can resume it; a final
    // refusal closes the run with an error.
    QCOMPARE(outcome.events.back().kind, resumes ? QStringLiteral("running") : QStringLiteral("error"));
    QCOMPARE(outcome.events.back().title,
             resumes ? QStringLiteral("Соединение прервалось") : QStringLiteral("Orvane не запустился"));
    QCOMPARE(outcome.events.back().detail.value_or(QString()), outcome.error);

    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 60000);
    const QStringList types = eventTypes(m_backend->events());
    QCOMPARE(types.first(), QStringLiteral("desktop_orvane_start"));
    QVERIFY(!types.contains(QStringLiteral("desktop_orvane_completed")));
    QCOMPARE(types.last(), QStringLiteral("desktop_orvane_failed"));

    // The run's own completion, then the failure path's (whose refusal is ignored).
    const auto completions = m_backend->completions();
    // Two completions go out, each repeated as the row says: 2 * 5 = 10 requests for the 503 row
    // and 2 * 1 = 2 for the others. The first one recorded says "completed", the last one
    // "failed".
    QCOMPARE(completions.size(), std::size_t(2 * sendsPerCompletion));
    QCOMPARE(completions.front().body["status"].get<std::string>(), std::string("completed"));
    const Json last = completions.back().body;
    QCOMPARE(QString::fromStdString(last["status"].get<std::string>()), QStringLiteral("failed"));
    QCOMPARE(QString::fromStdString(last["summary"].get<std::string>()),
             resumes ? QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления.")
                     : QStringLiteral("Локальный запуск Orvane не удалось выполнить."));
    QCOMPARE(QString::fromStdString(last["error_message"].get<std::string>()), outcome.error);
    Json output{{"origin", "desktop-orvane"}, {"error", toStd(outcome.error)}};
    // The key is absent, not false, when the run is not to be resumed, and the exact comparison
    // below depends on that difference.
    if (resumes) {
        output["resume_pending"] = true;
    }
    QVERIFY2(last["output"] == output, last["output"].dump().c_str());
}

void TestLocalAgent::floodKeepsEveryLine()
{
    installEngine(kFakeEngines + QStringLiteral("flood.py"));
    const LocalProject project = makeProject(QStringLiteral("flood"));
    // A small upload queue: the flood overruns it, which must cost no line.
    LocalAgent::Options options;
    options.maxQueuedUploads = 50;
    LocalAgent agent(m_api, options);
    const int lines = 100000;
    // The prompt tells this engine how many lines to write.
    const Outcome outcome = runToEnd(agent, project, QString::number(lines));
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));
    QCOMPARE(agent.outputLineCount(), qint64(lines));
    // Every line that makes an event reaches the callback (one in five is reasoning, the last is generic).
    QVERIFY(outcome.events.size() > std::size_t(lines) * 4 / 5);
    // Proves that the queue of 50 really overflowed. Without drops, the complete line count above
    // would say nothing about behaviour under overload.
    QVERIFY(agent.uploader()->dropped() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 120000);
    const Json body = m_backend->completions().at(0).body;
    const QStringList tail = stringList(body["output"]["stdout_tail"]);
    // The backend gets just the last 20 lines of output, and the final line of the flood has to be
    // among them, in last place.
    QCOMPARE(tail.size(), 20);
    QCOMPARE(tail.last(), QStringLiteral("{\"type\": \"flood.done\", \"lines\": %1}").arg(lines));
    // The start and closing events are uploaded even when output events were held back.
    const QStringList types = eventTypes(m_backend->events());
    QCOMPARE(types.first(), QStringLiteral("desktop_orvane_start"));
    QCOMPARE(types.last(), QStringLiteral("desktop_orvane_completed"));
}

void TestLocalAgent::lineSplitterHandlesBreaksAndCaps_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qsizetype>("cap");
    // The final "d" has no line break after it and comes out through finish(). CRLF counts as one
    // break, otherwise an empty line would appear before it.
    QTest::newRow("LF, CR and CRLF") << QList<QByteArray>{"a\nb\rc\r\nd"} << QStringList{"a", "b", "c", "d"}
                                     << qsizetype(100);
    // After "a\r" the line is already out, so the "\n" that opens the next chunk must be taken as
    // the second half of that break. In the third chunk "\r" ends an empty line and "\n" belongs
    // to it, which gives "a", "b" and "".
    QTest::newRow("CRLF split across chunks")
        << QList<QByteArray>{"a\r", "\nb\r", "\r\n"} << QStringList{"a", "b", ""} << qsizetype(100);
    QTest::newRow("empty lines are kept") << QList<QByteArray>{"\n\nx\n"} << QStringList{"", "", "x"} << qsizetype(100);
    // 0xFF can never occur in UTF-8 and becomes U+FFFD; the two bytes after it decode to U+0430 as
    // usual, so one bad byte does not spoil its neighbours.
    QTest::newRow("malformed UTF-8 is replaced")
        << QList<QByteArray>{"\xff\xd0\xb0\n"} << QStringList{QStringLiteral("\uFFFD\u0430")} << qsizetype(100);
    // With a cap of 5, "abcd" and the "e" of the next chunk are kept. The rest is thrown away
    // until the line break, however many chunks that takes, and "next" starts with a full
    // allowance again.
    QTest::newRow("long line across chunks is cut")
        << QList<QByteArray>{"abcd", "efgh", "ij\nnext"} << QStringList{"abcde", "next"} << qsizetype(5);
    QTest::newRow("long line within one chunk is cut")
        << QList<QByteArray>{"abcdefghij\nxy\n"} << QStringList{"abcde", "xy"} << qsizetype(5);
}

void TestLocalAgent::lineSplitterHandlesBreaksAndCaps()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);
    QFETCH(qsizetype, cap);
    QStringList lines;
    LineSplitter splitter([&](const QString &line) { lines << line; }, cap);
    for (const QByteArray &chunk : chunks) {
        splitter.feed(chunk);
    }
    // Hands over a last line that had no break. Without this call "d" and "next" would be missing
    // from the rows above.
    splitter.finish();
    QCOMPARE(lines, expected);
}

void TestLocalAgent::failureMessage_data()
{
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("expected");
    // The nested message is preferred to the one beside it, the later "turn.completed" line does
    // not cancel the error, and standard error is not consulted once an error object has been
    // found.
    QTest::newRow("error object beats error lines")
        << QStringList{R"({"type":"error","message":"top","error":{"message":"inner"}})",
                       R"({"type":"turn.completed"})"}
        << QStringList{"stderr text"} << "inner";
    QTest::newRow("later error object wins")
        << QStringList{R"({"type":"error","message":"first"})", R"({"type":"error","message":"second"})"}
        << QStringList{} << "second";
    // Blank lines are skipped before counting and each line is trimmed: " 1" becomes "1", the
    // empty string takes no place, and the eighth line kept is "8", so "9" is left out.
    QTest::newRow("first eight error lines")
        << QStringList{"not json"} << QStringList{" 1", "", "2", "3", "4", "5", "6", "7", "8", "9"}
        << "1\n2\n3\n4\n5\n6\n7\n8";
    QTest::newRow("429 anywhere in the error lines")
        << QStringList{} << QStringList{"upstream said 429 too many"}
        << "DeepSeek временно ограничил запросы. Попробуйте позже или проверьте лимиты ключа.";
    // A message of spaces counts as no message, so the text falls back to the exit code, which the
    // test below passes as 3.
    QTest::newRow("nothing to go on") << QStringList{R"({"type":"error","message":"  "})"} << QStringList{}
                                      << "Orvane завершился с кодом 3.";
}

void TestLocalAgent::failureMessage()
{
    QFETCH(QStringList, output);
    QFETCH(QStringList, errors);
    QFETCH(QString, expected);
    QCOMPARE(LocalAgent::failureMessage(3, output, errors), expected);
    // Long texts are clipped.
    const QString longText = QString(1500, QLatin1Char('x'));
    // 1500 characters are cut to the first 1000 and the three dots are added after that, so the
    // result is 1003 long.
    QCOMPARE(LocalAgent::failureMessage(1, {}, {longText}), longText.left(1000) + QStringLiteral("..."));
}

// --- end to end with orvane-devserver and orvane-cli -----------------------------

namespace {

// What a test needs to talk to the dev server about one run: the signed-in client, the ids, and
// the credentials that the agent is started with.
struct DevRun {
    std::shared_ptr<ApiClient> api;
    QString projectId;
    QString taskId;
    LocalRunCredentials credentials;
};

// The steps build on each other: registering gives the tokens for the client, the project gives
// the id for the task, and both ids go into the run request. The strings are taken by value
// because the coroutine suspends at each request and must not refer to a caller's temporaries. A
// missing field in an answer throws and ends the test.
QCoro::Task<DevRun> createDevRun(QString apiBase, QString email, QString prompt, QString mode, QString folder)
{
    auto anonymous =
        std::make_shared<ApiClient>(QString(), QString(), ApiClient::SessionRefreshed{}, fastApiOptions(apiBase));
    const Json session = co_await anonymous->registerAccount(email, QStringLiteral("Str0ng-Passw0rd!"));
    DevRun run;
    run.api = std::make_shared<ApiClient>(QString::fromStdString(session["access_token"].get<std::string>()),
                                          QString::fromStdString(session["refresh_token"].get<std::string>()),
                                          ApiClient::SessionRefreshed{}, fastApiOptions(apiBase));
    const Json project = co_await run.api->createProject(QStringLiteral("Демо"), QString());
    run.projectId = QString::fromStdString(project["project"]["id"].get<std::string>());
    const Json task = co_await run.api->createTask(run.projectId, QStringLiteral("Задача"), QString());
    run.taskId = QString::fromStdString(task["task"]["id"].get<std::string>());
    LocalRunRequest request;
    request.projectId = run.projectId;
    request.prompt = prompt;
    request.reserveAmountRub = 5000;
    request.taskId = run.taskId;
    request.taskRunMode = mode;
    request.title = QStringLiteral("Чат");
    request.workspacePath = folder;
    request.taskMessage = prompt;
    run.credentials = co_await run.api->createLocalRun(request);
    co_return run;
}

// A run created on the dev server for `project`, and the agent that ran it
// (kept alive: tests wait for its uploads afterwards).
struct DevAgentRun {
    DevRun run;
    std::unique_ptr<LocalAgent> agent;
    Outcome outcome;
};

// Creates the run on the server, then carries it out with a new agent and waits for it to end. The
// project is changed for the caller as well: it receives the server's project id, without which
// the uploads would go to a path the server does not know.
std::unique_ptr<DevAgentRun> runOnDevServer(const QString &apiBase, const QString &email, const QString &prompt,
                                            const QString &mode, LocalProject &project)
{
    // Allocated on the heap because the event connection made in runInto() keeps the address of
    // the outcome. Returning the pointer leaves the struct where it is, while returning the struct
    // by value could move it.
    auto result = std::make_unique<DevAgentRun>();
    result->run = QCoro::waitFor(createDevRun(apiBase, email, prompt, mode, project.path));
    project.serverProjectId = result->run.projectId;
    result->agent = std::make_unique<LocalAgent>(result->run.api);
    QCoro::waitFor(runInto(result->agent.get(), &result->outcome, result->run.credentials, {}, project, prompt, mode));
    return result;
}

// The stored local run, whether or not the answer wraps it in "run".
Json storedRun(const DevRun &run)
{
    const Json answer = QCoro::waitFor(
        run.api->get(QStringLiteral("/projects/%1/local-runs/%2").arg(run.projectId, run.credentials.runId)));
    return answer.contains("run") ? answer["run"] : answer;
}

} // namespace

void TestLocalAgent::devserverCompletedRun()
{
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY(server.start(data.path()));
    installEngine(kRealEngine);
    // Without a prepared skills folder the real engine goes through its warm-up, whose result is
    // checked below.
    LocalProject project = makeProject(QStringLiteral("dev-completed"), false);
    QFile readme(project.path + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::WriteOnly));
    // The first line gives the test a text to look for: it can appear in the answer only if the
    // content of the folder reached the model.
    readme.write("# Демо-проект\nНемного текста.\n");
    readme.close();

    const auto devRun = runOnDevServer(server.api(), QStringLiteral("completed@example.org"),
                                       QStringLiteral("Что лежит в папке?"), QStringLiteral("chat"), project);
    const DevRun &run = devRun->run;
    LocalAgent &agent = *devRun->agent;
    const Outcome &outcome = devRun->outcome;
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));

    // The warm-up laid out the skills, and the image skill is gone.
    const QString home = project.path + QStringLiteral("/.orvane-home");
    QVERIFY(QFileInfo(home + QStringLiteral("/skills/.system")).isDir());
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/skills/.system/imagegen")));
    // A command event for the listing the model asked for.
    bool sawListing = false;
    for (const ProcessEvent &event : outcome.events) {
        // The title is tested first, so the metadata is looked at for command events only. value()
        // throws on JSON that is not an object, which an event without metadata might hold.
        sawListing = sawListing
            || (event.title.startsWith(QStringLiteral("Команда: ls"))
                && event.metadata.value("category", "") == "command");
    }
    QVERIFY(sawListing);

    // A file that cannot be opened gives an empty text, and the next check reports it. The text is
    // trimmed because it is compared with the stored answer, which has no white space around it.
    const QString answer = QString::fromUtf8([&] {
                               QFile file(project.path + QStringLiteral("/.orvane-runtime/last-message.txt"));
                               file.open(QIODevice::ReadOnly);
                               return file.readAll();
                           }())
                               .trimmed();
    QVERIFY(!answer.isEmpty());
    QVERIFY2(answer.contains(QStringLiteral("Демо-проект")), qPrintable(answer));

    // The answer is stored as the task's assistant message.
    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 20000);
    const QList<TaskMessage> messages = QCoro::waitFor(run.api->listTaskMessages(run.taskId));
    bool stored = false;
    for (const TaskMessage &message : messages) {
        stored = stored || (message.role == QLatin1String("assistant") && message.content == answer);
    }
    QVERIFY(stored);

    // Every event arrived, the start first and the closing event last (the list
    // comes newest first); uploads overlap, so between them the event times give
    // the order back: they increase strictly in the order the run made them.
    std::vector<Json> events = QCoro::waitFor(run.api->listRunEvents(run.projectId, run.credentials.runId));
    // Brings the list into the order of arrival, in which the first and last entries are
    // meaningful. The sort by time further down is needed for those in between.
    std::reverse(events.begin(), events.end());
    QCOMPARE(events.size(), outcome.events.size());
    QCOMPARE(QString::fromStdString(events.front().value("event_type", std::string())),
             QStringLiteral("desktop_orvane_start"));
    QCOMPARE(QString::fromStdString(events.back().value("event_type", std::string())),
             QStringLiteral("desktop_orvane_completed"));
    const auto storedTime = [](const Json &event) {
        return Timestamp::parse(QString::fromStdString(event["payload"].value("created_at", std::string())));
    };
    std::stable_sort(events.begin(), events.end(),
                     [&](const Json &a, const Json &b) { return *storedTime(a) < *storedTime(b); });
    for (std::size_t i = 0; i < events.size(); ++i) {
        QVERIFY(i == 0 || outcome.events[i - 1].createdAt < outcome.events[i].createdAt);
        // Times are compared as text, so the stored value has to come back exactly as the agent
        // wrote it, with its full precision.
        QCOMPARE(QString::fromStdString(events[i]["payload"].value("created_at", std::string())),
                 outcome.events[i].createdAt.toIso());
        QCOMPARE(QString::fromStdString(events[i]["payload"].value("title", std::string())), outcome.events[i].title);
    }

    const Json output = storedRun(run)["output"];
    QCOMPARE(QString::fromStdString(output["assistant_response"].get<std::string>()), answer);
    QVERIFY(!output["stdout_tail"].empty());
    // Presence is all that is asked, since a run without trouble may write nothing to standard
    // error.
    QVERIFY(output.contains("stderr_tail"));
}

// Runs the same request twice, read-only and then with full access. The second run is the control:
// it shows that the prompt does lead to a file being written, so the missing file in the first run
// is the work of the sandbox.
void TestLocalAgent::devserverReadOnlyRunDoesNotWrite()
{
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY(server.start(data.path()));
    installEngine(kRealEngine);
    LocalProject project = makeProject(QStringLiteral("dev-readonly"), false);
    const QString prompt = QStringLiteral("создай файл notes.txt с текстом \"привет\"");

    const auto readOnly = runOnDevServer(server.api(), QStringLiteral("readonly@example.org"), prompt,
                                         QStringLiteral("message"), project);
    const Outcome &outcome = readOnly->outcome;
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.result->status, QStringLiteral("completed"));
    QVERIFY(!QFileInfo::exists(project.path + QStringLiteral("/notes.txt")));
    QFile config(project.path + QStringLiteral("/.orvane-home/config.toml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(config.readAll().contains("sandbox_mode = \"read-only\"\n"));

    // The same request with full access writes the file.
    LocalProject writable = makeProject(QStringLiteral("dev-writable"), false);
    const auto written =
        runOnDevServer(server.api(), QStringLiteral("writer@example.org"), prompt, QStringLiteral("chat"), writable);
    QCOMPARE(written->outcome.result->status, QStringLiteral("completed"));
    QVERIFY(QFileInfo::exists(writable.path + QStringLiteral("/notes.txt")));
    // Both agents still have uploads under way, and the server is stopped when the function ends.
    // Waiting for both lets them finish against a live server.
    QTRY_VERIFY_WITH_TIMEOUT(readOnly->agent->uploader()->idle() && written->agent->uploader()->idle(), 20000);
}

void TestLocalAgent::devserverDroppedConnectionResumes()
{
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY(server.start(data.path()));
    installEngine(kRealEngine);
    LocalProject project = makeProject(QStringLiteral("dev-drop"), false);
    // The marker in the prompt makes the connection fail during the run, while the event and
    // completion requests still get through.
    const QString prompt = QStringLiteral("Посмотри проект [fail:drop]");

    const auto devRun =
        runOnDevServer(server.api(), QStringLiteral("drop@example.org"), prompt, QStringLiteral("chat"), project);
    const Outcome &outcome = devRun->outcome;
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    // Here run() returns a failed result instead of throwing, because the completion itself was
    // accepted. Compare failedCompletionRunsFailurePath(), where the refused completion is what
    // makes it throw.
    QCOMPARE(outcome.result->status, QStringLiteral("failed"));
    QVERIFY(outcome.result->isConnectivityFailure());
    QCOMPARE(outcome.events.back().kind, QStringLiteral("running"));
    QCOMPARE(outcome.events.back().title, QStringLiteral("Соединение прервалось"));

    QTRY_VERIFY_WITH_TIMEOUT(devRun->agent->uploader()->idle(), 20000);
    const Json runJson = storedRun(devRun->run);
    QCOMPARE(runJson["output"]["resume_pending"].get<bool>(), true);
    QCOMPARE(QString::fromStdString(runJson.value("summary", std::string())),
             QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления."));
}

namespace {

// The run's stored event types, oldest first.
QStringList storedEventTypes(const DevRun &run)
{
    // The server lists the newest event first, so the list is reversed before the types are taken.
    std::vector<Json> events = QCoro::waitFor(run.api->listRunEvents(run.projectId, run.credentials.runId));
    std::reverse(events.begin(), events.end());
    return eventTypes(events);
}

} // namespace

void TestLocalAgent::devserverEngineThatCannotStart_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("executable");
    QTest::newRow("no execute permission") << QByteArray("#!/bin/sh\necho ran > engine-ran.txt\n") << false;
    QTest::newRow("missing interpreter") << QByteArray("#!/nonexistent/interpreter\n") << true;
}

// A file is where the engine is looked for, but it cannot be run: the run
// fails at the start, the backend stores it as failed with the reason, and
// the caller gets that reason.
void TestLocalAgent::devserverEngineThatCannotStart()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY(server.start(data.path()));
    // The row's name is used in a file name, a project name and an e-mail address, none of which
    // should hold spaces: "no execute permission" becomes "no-execute-permission".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString engine = m_work.filePath(QStringLiteral("broken-engine-") + tag);
    QFile file(engine);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    // Set explicitly in both rows, so that the result does not depend on the permissions a new
    // file gets by default.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) {
        permissions |= QFileDevice::ExeOwner;
    }
    QVERIFY(file.setPermissions(permissions));
    installEngine(engine);
    // No skills yet: the warm-up meets the same engine first.
    LocalProject project = makeProject(QStringLiteral("dev-cannot-start-") + tag, false);

    const DevRun run = QCoro::waitFor(createDevRun(server.api(), QStringLiteral("cannot-start-%1@example.org").arg(tag),
                                                   QStringLiteral("go"), QStringLiteral("chat"), project.path));
    project.serverProjectId = run.projectId;
    LocalAgent agent(run.api);
    Outcome outcome;
    // Started without blocking, so that the wait below can put a limit on it. runToEnd() has none
    // and would let a slow failure pass unnoticed.
    auto task = runInto(&agent, &outcome, run.credentials, {}, project, QStringLiteral("go"), QStringLiteral("chat"));
    // A start still pending gives up only after half a minute: only the failed
    // start itself ends the run within this wait.
    QTRY_VERIFY2_WITH_TIMEOUT(outcome.finished, "the failed start was not noticed", 20000);
    QVERIFY(!outcome.result);
    const QString prefix = QStringLiteral("Не удалось запустить локальный движок Orvane: ");
    // The size check asks for a reason after the fixed text, not just the text itself.
    QVERIFY2(outcome.error.startsWith(prefix) && outcome.error.size() > prefix.size(), qPrintable(outcome.error));
    // Without the scratch folder's random name, which may hold "503" or "504".
    QVERIFY(!isTransientConnectivityError(QString(outcome.error).remove(m_work.path())));
    QVERIFY(!QFileInfo::exists(project.path + QStringLiteral("/engine-ran.txt")));
    QVERIFY(!agent.isRunning());
    // The start is announced before the process is launched, so this failure leaves two events,
    // where a missing engine or folder leaves one.
    QCOMPARE(kinds(outcome.events), (QStringList{QStringLiteral("running"), QStringLiteral("error")}));
    QCOMPARE(outcome.events.back().title, QStringLiteral("Orvane не запустился"));
    QCOMPARE(outcome.events.back().detail.value_or(QString()), outcome.error);

    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 20000);
    // No upload was refused or lost, so the stored events compared next are the full set that the
    // agent sent.
    QCOMPARE(agent.uploader()->failed(), qint64(0));
    QCOMPARE(storedEventTypes(run),
             (QStringList{QStringLiteral("desktop_orvane_start"), QStringLiteral("desktop_orvane_failed")}));
    const Json stored = storedRun(run);
    QCOMPARE(QString::fromStdString(stored.value("status", std::string())), QStringLiteral("failed"));
    QCOMPARE(QString::fromStdString(stored.value("summary", std::string())),
             QStringLiteral("Локальный запуск Orvane не удалось выполнить."));
    QCOMPARE(QString::fromStdString(stored.value("error_message", std::string())), outcome.error);
    const Json &output = stored["output"];
    // Together with the two values below, this fixes the whole object: no exit code, no output
    // tails, and no "resume_pending", since the run is not to be resumed.
    QCOMPARE(output.size(), std::size_t(2));
    QCOMPARE(output.value("origin", std::string()), std::string("desktop-orvane"));
    QCOMPARE(QString::fromStdString(output.value("error", std::string())), outcome.error);
}

// The run was stopped elsewhere while the engine worked, so the backend
// refuses its completion for good: run() throws that refusal after the failure
// path, and the stored run keeps the outcome it already had.
void TestLocalAgent::devserverRefusesCompletionOfAFinishedRun()
{
    QTemporaryDir data;
    DevServerProcess server;
    QVERIFY(server.start(data.path()));
    installEngine(kFakeEngines + QStringLiteral("record.py"));
    LocalProject project = makeProject(QStringLiteral("dev-refused"));
    const DevRun run = QCoro::waitFor(createDevRun(server.api(), QStringLiteral("refused@example.org"),
                                                   QStringLiteral("go"), QStringLiteral("chat"), project.path));
    project.serverProjectId = run.projectId;
    const QString stopped = QStringLiteral("Остановлен с другого устройства.");
    // The run is closed before the agent starts, which gives the same refusal as a stop in the
    // middle of the work but without depending on timing.
    QCoro::waitFor(run.api->completeLocalRun(run.projectId, run.credentials.runId, QStringLiteral("canceled"), stopped,
                                             Json::object()));

    LocalAgent agent(run.api);
    Outcome outcome;
    QCoro::waitFor(
        runInto(&agent, &outcome, run.credentials, {}, project, QStringLiteral("go"), QStringLiteral("chat")));
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.result);
    const QString runPath = QStringLiteral("/projects/%1/local-runs/%2").arg(run.projectId, run.credentials.runId);
    const QString prefix = QStringLiteral("[") + runPath + QStringLiteral("] ");
    QVERIFY2(outcome.error.startsWith(prefix), qPrintable(outcome.error));
    // The refusal itself, without the path: its random ids may hold "503" or "504".
    QVERIFY2(!isTransientConnectivityError(outcome.error.mid(prefix.size())), qPrintable(outcome.error));
    QVERIFY(!agent.isRunning());
    QVERIFY(!agent.cancelRequested());
    QCOMPARE(outcome.events.back().kind, QStringLiteral("error"));
    QCOMPARE(outcome.events.back().title, QStringLiteral("Orvane не запустился"));
    QCOMPARE(outcome.events.back().detail.value_or(QString()), outcome.error);

    QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 20000);
    // Events are still accepted for a run that is already closed, and only its completion is
    // refused. The failure event therefore reaches the server although the outcome does not
    // change.
    const QStringList types = storedEventTypes(run);
    QCOMPARE(types.first(), QStringLiteral("desktop_orvane_start"));
    QVERIFY(!types.contains(QStringLiteral("desktop_orvane_completed")));
    QCOMPARE(types.last(), QStringLiteral("desktop_orvane_failed"));
    const Json stored = storedRun(run);
    QCOMPARE(QString::fromStdString(stored.value("status", std::string())), QStringLiteral("canceled"));
    // The failure path sends a completion of its own as well. The unchanged summary shows that
    // this second attempt did not overwrite the stored outcome either.
    QCOMPARE(QString::fromStdString(stored.value("summary", std::string())), stopped);
}

// Provides main() with a QCoreApplication, so the tests need no display but do have the event loop
// that the coroutines, processes and servers depend on. The moc file is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalAgent)
#include "test_local_agent.moc"
