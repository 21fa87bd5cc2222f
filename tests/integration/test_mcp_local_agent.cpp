// MCP servers on the app's own road: LocalAgent is given McpServerConfig
// records, writes config.toml and the engine's environment, runs the real
// orvane-cli against the devserver's scripted model, and the tools' results
// land in the run's stored events. The HTTP server's bearer token reaches the
// server and nothing else: no file, no log, no event.
#include "test_devserver_harness.h"

#include "../support/file_helpers.h"
#include "agent/local_agent.h"
#include "agent/local_agent_uploader.h"
#include "api/api_client.h"
#include "core/errors.h"
#include "core/logger.h"
#include "mcp_peers.h"
#include "presentation/run_transcript.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QtTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A distinctive literal, so a plain byte search can prove its absence. The same value is given to
// the HTTP peer, set in the server record and searched for at the end of the test.
const QString kToken = QStringLiteral("mcp-bearer-7f3a91c4e2");

ApiClientOptions fastOptions(const QString &baseUrl)
{
    ApiClientOptions options;
    options.baseUrl = baseUrl;
    options.retryPauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                           std::chrono::milliseconds(1)};
    return options;
}

// Filled by runInto. After it finishes, a normal return has set `result` and a caught exception
// has set `error`, so check `error` before dereferencing `result`. `events` holds whatever arrived
// in either case.
struct Outcome {
    std::optional<LocalAgentRunResult> result;
    QString error;
    QList<ProcessEvent> events;
};

// The records and strings are taken by value because a coroutine can suspend and outlive its
// caller's temporaries. `agent` and `outcome` are plain pointers, so the caller must keep both
// alive until the task ends.
QCoro::Task<> runInto(LocalAgent *agent, Outcome *outcome, LocalRunCredentials credentials,
                      QList<McpServerConfig> servers, LocalProject project, QString prompt)
{
    // Connected before the run starts so that early events are not missed. The connection lasts as
    // long as the agent, so a second call with the same agent would append each event twice.
    QObject::connect(agent, &LocalAgent::eventArrived, agent,
                     [outcome](const ProcessEvent &event) { outcome->events.append(event); });
    // The exception becomes text here, so the test can fail with the message instead of having it
    // thrown out of QCoro::waitFor.
    try {
        outcome->result = co_await agent->run(credentials, servers, project, prompt, QStringLiteral("chat"));
    } catch (const std::exception &error) {
        outcome->error = errorText(error);
    }
}

struct DevRun {
    std::shared_ptr<ApiClient> api;
    QString projectId;
    QString taskId;
    LocalRunCredentials credentials;
};

// Each step needs the one before: registering yields the tokens for a second client, that client
// creates the project, the task needs the project's id, and the run needs both ids. A missing
// field in a reply throws from the JSON getter, so a half-filled DevRun is not returned.
QCoro::Task<DevRun> createDevRun(QString apiBase, QString prompt, QString folder)
{
    auto anonymous =
        std::make_shared<ApiClient>(QString(), QString(), ApiClient::SessionRefreshed{}, fastOptions(apiBase));
    const Json session = co_await anonymous->registerAccount(QStringLiteral("mcp-road@example.org"), kPassword);
    DevRun run;
    run.api = std::make_shared<ApiClient>(QString::fromStdString(session["access_token"].get<std::string>()),
                                          QString::fromStdString(session["refresh_token"].get<std::string>()),
                                          ApiClient::SessionRefreshed{}, fastOptions(apiBase));
    const Json project = co_await run.api->createProject(QStringLiteral("MCP"), QString());
    run.projectId = QString::fromStdString(project["project"]["id"].get<std::string>());
    const Json task = co_await run.api->createTask(run.projectId, QStringLiteral("Инструменты"), QString());
    run.taskId = QString::fromStdString(task["task"]["id"].get<std::string>());
    LocalRunRequest request;
    request.projectId = run.projectId;
    request.prompt = prompt;
    request.reserveAmountRub = 5000;
    request.taskId = run.taskId;
    request.taskRunMode = QStringLiteral("chat");
    request.title = QStringLiteral("Чат");
    request.workspacePath = folder;
    // The prompt goes in twice: as what the run is asked and as the task's message.
    request.taskMessage = prompt;
    run.credentials = co_await run.api->createLocalRun(request);
    co_return run;
}

// Fills only what both transports share. The caller adds `command` and `args` for stdio, or `url`
// and `bearerToken` for http.
McpServerConfig server(const QString &name, const QString &transport, bool enabled = true)
{
    McpServerConfig config = McpServerConfig::empty();
    config.name = name;
    config.transport = transport;
    config.enabled = enabled;
    return config;
}

// Every file under the folder whose bytes hold the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    // The Hidden flag matters: without it dot folders such as .orvane-home, where config.toml is
    // written, would not be searched. Symbolic links are left out.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readAll(path).contains(text)) {
            found << path;
        }
    }
    return found;
}

} // namespace

class McpLocalAgentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolsRunOnTheAppsRoad()
    {
        QVERIFY2(!nodeProgram().isEmpty(), "node is not on the search path");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The engine is looked up under the current directory; the log goes to the data directory.
        const QString previousDir = QDir::currentPath();
        // The folder has to exist first, because QFile::link does not create missing parents.
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("vendor/orvane-cli")));
        QVERIFY(QFile::link(QStringLiteral(ORVANE_BIN_DIR "/orvane-cli"),
                            work.filePath(QStringLiteral("vendor/orvane-cli/orvane-cli"))));
        QVERIFY(QDir::setCurrent(work.path()));
        // A failed QVERIFY returns from the function at once, so the directory is restored by a
        // guard. Being declared after `work`, the guard runs first, and the process has left the
        // temporary folder before it is deleted.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previousDir); });
        qputenv("APPDATA", work.filePath(QStringLiteral("appdata")).toUtf8());
        Logger::resetForTests();
        QVERIFY(Logger::instance());

        DevServer devserver(work.filePath(QStringLiteral("devserver")));
        QVERIFY2(devserver.start(), devserver.lastOutput.constData());
        HttpPeer peer;
        // The peer's request log sits directly under `work`, outside the three folders searched
        // for the token later, so what the peer records cannot count as a leak.
        QVERIFY(peer.start(kToken, false, work.filePath(QStringLiteral("peer-requests.log"))));

        LocalProject project;
        project.id = QStringLiteral("local-mcp");
        project.title = QStringLiteral("Проект MCP");
        project.path = work.filePath(QStringLiteral("project"));
        QVERIFY(QDir().mkpath(project.path));

        QList<McpServerConfig> servers;
        McpServerConfig everything = server(QStringLiteral("Everything"), QStringLiteral("stdio"));
        everything.command = nodeProgram();
        everything.args = {everythingServerScript(), QStringLiteral("stdio")};
        servers << everything;
        McpServerConfig remote = server(QStringLiteral("Remote peer"), QStringLiteral("http"));
        remote.url = peer.url();
        remote.bearerToken = kToken;
        servers << remote;
        // A disabled server whose command would leave a file behind if it were launched. The check
        // for started-anyway in the project folder relies on this.
        McpServerConfig off = server(QStringLiteral("Off"), QStringLiteral("stdio"), false);
        off.command = QStringLiteral("sh");
        off.args = {QStringLiteral("-c"), QStringLiteral("touch started-anyway")};
        servers << off;
        McpServerConfig broken = server(QStringLiteral("Broken"), QStringLiteral("stdio"));
        // No such program exists, so this server fails to start and must yield the single warning
        // checked below.
        broken.command = QStringLiteral("orvane-no-such-program");
        servers << broken;

        // Each bracketed part scripts one tool call with its JSON arguments: `echo` is answered by
        // the stdio server and `resumable-echo` by the HTTP one, so one run covers both
        // transports.
        const QString prompt = QStringLiteral("Проверь серверы: [tool:echo {\"message\": \"через приложение\"}] "
                                              "[tool:resumable-echo {\"message\": \"с токеном\"}]");
        const DevRun run = QCoro::waitFor(createDevRun(devserver.api(), prompt, project.path));
        // The server's project id is known only once createDevRun has finished, and it must be set
        // before `project` is copied into runInto.
        project.serverProjectId = run.projectId;
        LocalAgent agent(run.api);
        Outcome outcome;
        QCoro::waitFor(runInto(&agent, &outcome, run.credentials, servers, project, prompt));
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(outcome.result->status, QStringLiteral("completed"));

        // config.toml names the token's variable, never the token.
        const QString config = QString::fromUtf8(readAll(project.path + QStringLiteral("/.orvane-home/config.toml")));
        // The variable's name is derived from the server's: "Remote peer" gives REMOTE_PEER
        // between ORVANE_MCP_ and _TOKEN.
        QVERIFY2(config.contains(QStringLiteral("bearer_token_env_var = \"ORVANE_MCP_REMOTE_PEER_TOKEN\"")),
                 qPrintable(config));
        QVERIFY(!QFile::exists(project.path + QStringLiteral("/started-anyway")));

        // The stored events carry both calls and their outputs.
        QTRY_VERIFY_WITH_TIMEOUT(agent.uploader()->idle(), 20000);
        const std::vector<Json> stored = QCoro::waitFor(run.api->listRunEvents(run.projectId, run.credentials.runId));
        QStringList titles;
        QStringList outputs;
        QString warnings;
        for (const Json &event : stored) {
            const Json &payload = event["payload"];
            titles << QString::fromStdString(payload.value("title", std::string()));
            if (payload.contains("metadata") && payload["metadata"].contains("output")) {
                outputs << QString::fromStdString(payload["metadata"]["output"].get<std::string>());
            }
            // `detail` may be absent or not a string, and get<std::string>() would throw on the
            // latter.
            if (payload.contains("detail") && payload["detail"].is_string()) {
                const QString detail = QString::fromStdString(payload["detail"].get<std::string>());
                if (detail.contains(QStringLiteral("MCP server"))) {
                    warnings += detail + u'\n';
                }
            }
        }
        QVERIFY2(titles.contains(QStringLiteral("Orvane использует echo (everything)")),
                 qPrintable(titles.join(u'\n')));
        QVERIFY2(titles.contains(QStringLiteral("Orvane использует resumable echo (remote peer)")),
                 qPrintable(titles.join(u'\n')));
        QVERIFY2(outputs.contains(QStringLiteral("Echo: через приложение")), qPrintable(outputs.join(u'\n')));
        QVERIFY2(outputs.contains(QStringLiteral("Resumed echo: с токеном")), qPrintable(outputs.join(u'\n')));
        // The server that could not start is one warning, and the run went on.
        QCOMPARE(warnings.count(QStringLiteral("MCP server")), 1);
        QVERIFY2(warnings.contains(QStringLiteral("`Broken` failed to start")), qPrintable(warnings));

        // The transcript shows each call with its output.
        const RunTranscript transcript = RunTranscript::from(outcome.events, false);
        bool shown = false;
        for (const RunTranscriptEntry &entry : transcript.entries) {
            for (const RunAction &action : entry.actions) {
                shown = shown
                    || (action.title == QStringLiteral("Orvane использует echo (everything)")
                        && action.output == QStringLiteral("Echo: через приложение"));
            }
        }
        QVERIFY(shown);

        // The answer is the task's assistant message.
        const QList<TaskMessage> messages = QCoro::waitFor(run.api->listTaskMessages(run.taskId));
        // The prompt contains "с токеном" but not "Resumed echo:", so a match means the tool's
        // output reached the answer and is not just the prompt repeated.
        QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const TaskMessage &message) {
            return message.role == QLatin1String("assistant")
                && message.content.contains(QStringLiteral("Resumed echo: с токеном"));
        }));

        // The token went to the server and nowhere else: no file of the project, the data directory
        // (the log among them) or the devserver's storage, and no event.
        QVERIFY2(!readAll(work.filePath(QStringLiteral("peer-requests.log"))).isEmpty(), "the peer saw no request");
        QVERIFY(Logger::read().size() > 0);
        QVERIFY(!Logger::read().contains(kToken));
        QCOMPARE(filesHolding(project.path, kToken.toUtf8()), QStringList());
        QCOMPARE(filesHolding(work.filePath(QStringLiteral("appdata")), kToken.toUtf8()), QStringList());
        // Stopped before its storage is searched, so the files are not changing during the scan.
        devserver.stop();
        QCOMPARE(filesHolding(devserver.dataDir(), kToken.toUtf8()), QStringList());
        for (const ProcessEvent &event : outcome.events) {
            QVERIFY(!event.title.contains(kToken) && !event.detail.value_or(QString()).contains(kToken));
            // Metadata is nested JSON; dumping it to text lets one search cover every key and
            // value.
            QVERIFY(!QString::fromStdString(event.metadata.dump()).contains(kToken));
        }
        Logger::resetForTests();
    }
};

ORVANE_MCP_PEERS_TEST_MAIN(McpLocalAgentTest)
#include "test_mcp_local_agent.moc"
