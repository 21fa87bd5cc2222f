// orvane-cli as an MCP client, run for real against the devserver's scripted
// model: the protocol's reference servers (stdio and streamable HTTP), a stdio
// server of our own built with the protocol's SDK, and servers that fail.
#include "test_devserver_harness.h"

#include "../support/file_helpers.h"
#include "agent/mcp_config.h"
#include "agent/output_translator.h"
#include "mcp_peers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <functional>
#include <vector>

using namespace orvane::testing;
using orvane::Json;
using orvane::jsonStringLiteral;

namespace {

QString engineBinary()
{
    return QStringLiteral(ORVANE_BIN_DIR "/orvane-cli");
}

// One finished engine run: its JSON lines, its standard error, its answer.
struct EngineRun {
    // Stays -1 when the devserver refuses the run, the engine cannot start, or it ends by a
    // signal, so a test for exit code 0 fails in all three cases.
    int exitCode = -1;
    std::vector<Json> lines;
    // Filled in step with `lines`, entry for entry, so the original text of a line is still there
    // for messages and for the translator even when it does not parse as JSON.
    QStringList rawLines;
    QStringList stderrLines;
    QString answer;

    // The items of this type the run reported, in order.
    [[nodiscard]] std::vector<Json> items(const std::string &type) const
    {
        std::vector<Json> found;
        for (const Json &line : lines) {
            // Lines that are not completed items, such as progress events, are passed over. The
            // defaults given to value() let an object without a "type" count as a mismatch instead
            // of throwing.
            if (line.value("type", std::string()) == "item.completed" && line.contains("item")
                && line["item"].value("type", std::string()) == type) {
                found.push_back(line["item"]);
            }
        }
        return found;
    }

    // The output the run reported for the call of this tool (its own name), or nothing.
    [[nodiscard]] std::optional<Json> outputOf(const QString &tool) const
    {
        // The first match wins: if a prompt calls the same tool twice, only the first output can
        // be reached this way, and items() has to be used for the rest.
        for (const Json &item : items("mcp_tool_call_output")) {
            if (QString::fromStdString(item.value("tool", std::string())) == tool) {
                return item;
            }
        }
        return std::nullopt;
    }

    // An empty string can mean that the tool reported no output at all or that its output was
    // empty; use outputOf() where the difference matters.
    [[nodiscard]] QString outputText(const QString &tool) const
    {
        const auto item = outputOf(tool);
        return item ? QString::fromStdString(item->value("output", std::string())) : QString();
    }

    // Works on the text alone: a line of standard error counts when it contains "MCP server",
    // whatever else it says. Tests compare the size of this list with the number of servers
    // expected to fail.
    [[nodiscard]] QStringList warnings() const { return stderrLines.filter(QStringLiteral("MCP server")); }

    [[nodiscard]] QString describe() const
    {
        // Both texts go through one arg() call, which fills %2 and %3 in a single pass. With
        // chained calls, a "%3" inside the engine's own output would be taken for a placeholder.
        return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3")
            .arg(exitCode)
            .arg(rawLines.join(u'\n'), stderrLines.join(u'\n'));
    }
};

// TOML basic strings share JSON's double quotes and its common escapes, so one literal serves
// both, and quotes or backslashes in a shell script or path do not end the value early.
QString toml(const QString &text)
{
    return jsonStringLiteral(text);
}

QString tomlList(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items) {
        quoted << toml(item);
    }
    return u'[' + quoted.join(u',') + u']';
}

// A [mcp_servers.<name>] section for a stdio server, with more lines when given.
QString stdioSection(const QString &name, const QString &command, const QStringList &args,
                     const QStringList &extra = {}, const QList<QPair<QString, QString>> &env = {})
{
    // The order matters in TOML, where a key belongs to the last table header above it. The extra
    // lines must therefore come before the env header: `startup_timeout_sec = 2` written after it
    // would become an environment variable of the server. The blank line at the end lets sections
    // be joined with a plain +.
    QString text =
        QStringLiteral("[mcp_servers.%1]\ncommand = %2\nargs = %3\n").arg(name, toml(command), tomlList(args));
    for (const QString &line : extra) {
        text += line + u'\n';
    }
    if (!env.isEmpty()) {
        text += QStringLiteral("\n[mcp_servers.%1.env]\n").arg(name);
        for (const auto &[key, value] : env) {
            text += key + QStringLiteral(" = ") + toml(value) + u'\n';
        }
    }
    return text + u'\n';
}

// `tokenVar` is the name of an environment variable, not the token, so the secret itself is not
// written into the configuration. When it is empty, the key is left out.
QString httpSection(const QString &name, const QString &url, const QString &tokenVar)
{
    QString text = QStringLiteral("[mcp_servers.%1]\nurl = %2\n").arg(name, toml(url));
    if (!tokenVar.isEmpty()) {
        text += QStringLiteral("bearer_token_env_var = %1\n").arg(toml(tokenVar));
    }
    return text + u'\n';
}

QString everythingSection(const QString &name = QStringLiteral("everything"), const QStringList &extra = {},
                          const QList<QPair<QString, QString>> &env = {})
{
    return stdioSection(name, nodeProgram(), {everythingServerScript(), QStringLiteral("stdio")}, extra, env);
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks that the process can be signalled. The test for a
    // positive pid comes first because kill() treats 0 and negative numbers as process groups, so
    // a pid file that was empty or unreadable, which parses to 0, must not get that far.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// One devserver, one account and one project are set up in initTestCase() and shared by the tests.
// What is separate for each engine run is made in runEngine(): the local run on the devserver, the
// configuration folder and, unless the test passes its own, the project folder.
class McpEngineTest : public QObject
{
    Q_OBJECT

private:
    DevServer m_server;
    Http m_http;
    Account m_session;
    QString m_projectId;

    // Runs the engine in a fresh project folder (or `folder`) with these MCP
    // sections, the prompt on standard input, as the client starts it.
    // `whileRunning` is called once the prompt is written; what it reads of the
    // engine's output it appends to `seen`.
    using WhileRunning = std::function<void(QProcess &engine, QByteArray &seen)>;

    // Blocks until the engine has ended and gathers what it left behind. Both temporary folders
    // here are deleted on return, so a test that wants to look at files afterwards must own the
    // folder and pass it in.
    EngineRun runEngine(const QString &sections, const QString &prompt, const QString &folder = {},
                        const QProcessEnvironment &extra = {}, const WhileRunning &whileRunning = {})
    {
        EngineRun run;
        QTemporaryDir ownFolder;
        QTemporaryDir home;
        const QString project = folder.isEmpty() ? ownFolder.path() : folder;
        // The run has to exist on the devserver before the engine starts, because the reply
        // carries the proxy address and token the engine needs to reach the model. A refusal is
        // put into stderrLines, where describe() shows it in the failing test's message.
        const Answer created = createLocalRun(m_http, m_server, m_session, m_projectId,
                                              localRunBody(prompt, 0, {}, {}, QStringLiteral("chat"), project));
        if (created.status != 201) {
            run.stderrLines << QStringLiteral("the devserver refused the run: ") + QString::fromUtf8(created.raw);
            return run;
        }
        const QJsonObject credentials = created.object();
        // The MCP sections go last: each opens its own table, so the top-level keys such as
        // `model` must already be written above them. arg() is applied before the sections are
        // added, which leaves a percent sign in a server's command or URL untouched.
        writeAll(home.filePath(QStringLiteral("config.toml")),
                 (QStringLiteral("model = \"orvane\"\nmodel_provider = \"orvane\"\napproval_policy = \"never\"\n"
                                 "sandbox_mode = \"danger-full-access\"\n\n"
                                 "[model_providers.orvane]\nname = \"Orvane\"\nbase_url = %1\n"
                                 "env_key = \"ORVANE_PROXY_TOKEN\"\nwire_api = \"responses\"\n\n")
                      .arg(toml(credentials.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1")))
                  + sections)
                     .toUtf8());

        QProcess engine;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CODEX_HOME"), home.path());
        // The name must match `env_key` in the configuration above, which is how the engine finds
        // the token.
        environment.insert(QStringLiteral("ORVANE_PROXY_TOKEN"),
                           credentials.value(QStringLiteral("proxy_token")).toString());
        // Merged last, so a test can override an inherited variable or one set just above.
        environment.insert(extra);
        engine.setProcessEnvironment(environment);
        engine.setWorkingDirectory(project);
        const QString lastMessage = home.filePath(QStringLiteral("last-message.txt"));
        engine.start(engineBinary(),
                     {QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--cd"), project,
                      QStringLiteral("--dangerously-bypass-approvals-and-sandbox"),
                      QStringLiteral("--output-last-message"), lastMessage, QStringLiteral("-")});
        // The run is returned as it was built: exit code -1 and no lines, which the callers'
        // checks then report.
        if (!engine.waitForStarted(10000)) {
            return run;
        }
        engine.write(prompt.toUtf8());
        // The end of input tells the engine that the prompt is complete. QProcess closes the
        // channel only after the buffered prompt has been written, so nothing is cut off.
        engine.closeWriteChannel();
        QByteArray seen;
        if (whileRunning) {
            whileRunning(engine, seen);
        }
        // Three minutes is the limit for a run; an engine killed here ends by a signal and is
        // reported as -1. waitForFinished() also returns false when the process had already ended
        // during whileRunning. In that case kill() has nothing to act on and the real exit status
        // is kept.
        if (!engine.waitForFinished(180000)) {
            engine.kill();
            engine.waitForFinished(5000);
        }
        run.exitCode = engine.exitStatus() == QProcess::NormalExit ? engine.exitCode() : -1;
        // Bytes that whileRunning read are gone from the process's buffer, so they are put back in
        // front. Joining before splitting also mends a line whose first half was read by the
        // callback and whose second half arrived later.
        for (const QByteArray &line : (seen + engine.readAllStandardOutput()).split('\n')) {
            if (line.trimmed().isEmpty()) {
                continue;
            }
            run.rawLines << QString::fromUtf8(line);
            // The last argument turns parser exceptions off, so a stray line of plain text does
            // not abort the test here.
            run.lines.push_back(Json::parse(line.constData(), line.constData() + line.size(), nullptr, false));
        }
        for (const QByteArray &line : engine.readAllStandardError().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                run.stderrLines << QString::fromUtf8(line);
            }
        }
        // Must be read before returning, since the file lies in `home`, which is removed with this
        // scope.
        run.answer = QString::fromUtf8(readAll(lastMessage));
        return run;
    }

private Q_SLOTS:
    // Each step needs the one before it: the account is registered on the running server, and the
    // project is created in that account's session. A failed check here makes Qt Test skip the
    // test functions, so they can take a running server and a built engine for granted.
    void initTestCase()
    {
        QVERIFY2(!nodeProgram().isEmpty(), "node is not on the search path");
        QVERIFY2(QFile::exists(engineBinary()), "orvane-cli is not built");
        QVERIFY2(m_server.start(), m_server.lastOutput.constData());
        m_session = registerUser(m_http, m_server, QStringLiteral("mcp-engine@example.org"));
        m_projectId = createProject(m_http, m_server, m_session, QStringLiteral("MCP"));
    }

    // The scripted model acts on marks in the prompt: `[tool:name {arguments}]` makes it call that
    // tool with that JSON, and its answer then quotes what came back. Two marks in one prompt give
    // two calls, and the checks follow them from the engine's report through the model's answer to
    // the client's translation.
    void stdioReferenceServerToolsAreCalled()
    {
        const EngineRun run =
            runEngine(everythingSection(),
                      QStringLiteral("Проверь инструменты: [tool:echo {\"message\": \"Привет из MCP\"}] "
                                     "и [tool:get-sum {\"a\": 2, \"b\": 3}]"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY2(run.warnings().isEmpty(), qPrintable(run.describe()));

        // Each call is reported as a call and its output, under the tool's own name and its server.
        const std::vector<Json> calls = run.items("mcp_tool_call");
        // Must pass before calls[0] is used, as indexing an empty vector is undefined.
        QCOMPARE(calls.size(), std::size_t(2));
        // The reported name joins tool and server, while the "tool" field that outputOf() compares
        // holds the bare "echo".
        QCOMPARE(QString::fromStdString(calls[0]["name"].get<std::string>()), QStringLiteral("echo (everything)"));
        QCOMPARE(QString::fromStdString(calls[0]["server"].get<std::string>()), QStringLiteral("everything"));
        QCOMPARE(run.outputText(QStringLiteral("echo")), QStringLiteral("Echo: Привет из MCP"));
        QCOMPARE(run.outputText(QStringLiteral("get-sum")), QStringLiteral("The sum of 2 and 3 is 5."));
        // Dereferencing without a check relies on the comparison just above: had there been no
        // output, outputText() would have been empty and the test would have ended there.
        QCOMPARE(run.outputOf(QStringLiteral("get-sum"))->value("status", std::string()), std::string("completed"));
        // The model had them declared (it names them mcp__everything__...) and answered with their output.
        QVERIFY2(run.answer.contains(QStringLiteral("Инструмент mcp__everything__echo ответил: «Echo: Привет из MCP»")),
                 qPrintable(run.answer));
        QVERIFY2(run.answer.contains(QStringLiteral("The sum of 2 and 3 is 5.")), qPrintable(run.answer));

        // The client's live translation names the call and carries its output.
        bool sawCall = false;
        bool sawOutput = false;
        for (const QString &line : run.rawLines) {
            const auto event = orvane::eventFromAgentLine(line);
            if (!event) {
                continue;
            }
            // The flags only ever turn true, so the order and number of other events do not
            // matter. Lines for which the translator has no event were skipped above.
            sawCall = sawCall || (event->title == QStringLiteral("Orvane использует echo (everything)"));
            sawOutput = sawOutput
                || (event->title == QStringLiteral("Orvane получил результат команды")
                    && event->metadata.value("output", std::string()) == "Echo: Привет из MCP");
        }
        QVERIFY(sawCall);
        QVERIFY(sawOutput);
    }

    // With an MCP server configured, the built-in shell must still be on offer. Its call is
    // reported as a `function_call`, not as an `mcp_tool_call`. The expected answer stops before
    // the closing quotation mark because echo ends its output with a newline.
    void theShellIsDeclaredBesideTheServersTools()
    {
        const EngineRun run =
            runEngine(everythingSection(), QStringLiteral("[tool:shell {\"command\": [\"echo\", \"из оболочки\"]}]"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.items("function_call").size(), std::size_t(1));
        QVERIFY2(run.answer.contains(QStringLiteral("Инструмент shell ответил: «из оболочки")), qPrintable(run.answer));
    }

    // The word "два" is passed where the tool wants a number, so the server rejects the call. That
    // is a result for the model and not a failure of the run: the exit code stays 0, the item is
    // marked failed, and the model's answer repeats the server's complaint.
    void errorResultGoesBackAsAnError()
    {
        const EngineRun run = runEngine(everythingSection(), QStringLiteral("[tool:get-sum {\"a\": \"два\"}]"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const auto output = run.outputOf(QStringLiteral("get-sum"));
        QVERIFY(output);
        QCOMPARE(output->value("status", std::string()), std::string("failed"));
        QVERIFY2(run.outputText(QStringLiteral("get-sum")).startsWith(QStringLiteral("error: ")),
                 qPrintable(run.describe()));
        QVERIFY2(run.answer.contains(QStringLiteral("Инструмент mcp__everything__get-sum сообщил об ошибке")),
                 qPrintable(run.answer));
        QVERIFY2(run.answer.contains(QStringLiteral("Invalid arguments")), qPrintable(run.answer));
    }

    void envTableReachesTheServerAndTheModelKeyDoesNot()
    {
        QProcessEnvironment extra;
        // Present in the engine's own environment, so it would show up in the server's if the
        // engine passed everything on. The check below looks for the value and not the name, which
        // would also catch it under another name.
        extra.insert(QStringLiteral("ORVANE_MCP_OTHER_TOKEN"), QStringLiteral("another-servers-secret"));
        const EngineRun run =
            runEngine(everythingSection(QStringLiteral("everything"), {},
                                        {{QStringLiteral("ORVANE_PEER_MARK"), QStringLiteral("из таблицы env")}}),
                      QStringLiteral("[tool:get-env]"), {}, extra);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QString environment = run.outputText(QStringLiteral("get-env"));
        // These two checks also give the three negative ones their meaning: they show that the
        // output really lists an environment, whereas an empty output would pass all the
        // `!contains` checks.
        QVERIFY2(environment.contains(QStringLiteral("ORVANE_PEER_MARK")), qPrintable(environment));
        QVERIFY2(environment.contains(QStringLiteral("из таблицы env")), qPrintable(environment));
        // runEngine() sets both ORVANE_PROXY_TOKEN and CODEX_HOME for the engine, so their absence
        // here shows that the engine does not hand down its whole environment.
        QVERIFY2(!environment.contains(QStringLiteral("ORVANE_PROXY_TOKEN")), qPrintable(environment));
        QVERIFY2(!environment.contains(QStringLiteral("another-servers-secret")), qPrintable(environment));
        QVERIFY2(!environment.contains(QStringLiteral("CODEX_HOME")), qPrintable(environment));
    }

    // The same folder is passed twice, as the folder argument of the server and as the engine's
    // project, so the file the prompt names lies within both. The folder belongs to the test and
    // outlives the run.
    void filesystemServerWorksInTheProjectFolder()
    {
        QTemporaryDir folder;
        writeAll(folder.filePath(QStringLiteral("notes.txt")), "заметка в проекте\n");
        const EngineRun run =
            runEngine(stdioSection(QStringLiteral("files"), nodeProgram(), {filesystemServerScript(), folder.path()}),
                      QStringLiteral("[tool:read_text_file {\"path\": \"%1\"}]")
                          .arg(folder.filePath(QStringLiteral("notes.txt"))),
                      folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.outputText(QStringLiteral("read_text_file")).trimmed(), QStringLiteral("заметка в проекте"));
        // A reading tool reads as such in the transcript.
        bool sawRead = false;
        for (const QString &line : run.rawLines) {
            const auto event = orvane::eventFromAgentLine(line);
            // The title differs from the "Orvane использует ..." one that the echo call gets in
            // the first test, so this also fails if reading tools lose their own wording.
            sawRead = sawRead || (event && event->title == QStringLiteral("Orvane изучает проект"));
        }
        QVERIFY(sawRead);
    }

    // The peer script is steered through its env table: PEER_PAGES sets how many pages its tool
    // list has and PEER_LOG where it notes how it ended. One prompt calls a tool from the last
    // page and one that sends requests back to the client.
    void pagesServerRequestsAndCleanShutdown()
    {
        QTemporaryDir folder;
        QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("peer.log"));
        const EngineRun run = runEngine(
            stdioSection(QStringLiteral("scripted"), nodeProgram(),
                         {mcpPeersDir() + QStringLiteral("/scripted_server.mjs")}, {},
                         {{QStringLiteral("PEER_LOG"), log}, {QStringLiteral("PEER_PAGES"), QStringLiteral("3")}}),
            QStringLiteral("[tool:paged_3_2] [tool:ask_client]"), folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The last page of the tool list was read.
        QCOMPARE(run.outputText(QStringLiteral("paged_3_2")), QStringLiteral("paged_3_2 answered"));
        // In the middle of the call the server asked for the roots (the project folder), pinged, and got an error
        // for a method no client knows; log notifications came between the answers.
        const QString answers = run.outputText(QStringLiteral("ask_client"));
        const QString root = QString::fromUtf8(QUrl::fromLocalFile(folder.path()).toEncoded());
        // The space after the root makes the match cover the whole address, so a longer path that
        // merely begins with the folder's name does not pass. The address is compared in its
        // percent-encoded form.
        QVERIFY2(answers.contains(QStringLiteral("roots=") + root + u' '), qPrintable(answers));
        // In JSON-RPC, -32601 means "method not found", the proper reply to a request the client
        // does not implement.
        QVERIFY2(answers.contains(QStringLiteral("ping=ok unknown=error -32601")), qPrintable(answers));
        // The server ended because its input closed, not by a signal.
        QCOMPARE(QString::fromUtf8(readAll(log)).trimmed(), QStringLiteral("stdin closed"));
    }

    // Four servers each fail in their own way: one exits at once, one prints something other than
    // JSON-RPC, one says nothing, and one names a program that does not exist. A working server
    // comes last, so its answer shows that the failures before it did not stop the setup.
    void serversThatFailAreWarningsAndTheRunGoesOn()
    {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("silent.pid"));
        const QString sections =
            stdioSection(QStringLiteral("gone"), QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo 'missing configuration' >&2; exit 3")})
            + stdioSection(QStringLiteral("garbage"), QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("echo 'hello, this is not JSON'; exec sleep 600")})
            + stdioSection(QStringLiteral("silent"), QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 600"),
                            QStringLiteral("silent"), pidFile},
                           {QStringLiteral("startup_timeout_sec = 2")})
            + stdioSection(QStringLiteral("nowhere"), QStringLiteral("orvane-no-such-program"), {})
            + everythingSection();
        const EngineRun run =
            runEngine(sections, QStringLiteral("[tool:echo {\"message\": \"жив\"}] [tool:gone_tool]"), folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QStringList warnings = run.warnings();
        // One warning for each failing server and none for the working one; a second warning about
        // the same failure would break this too.
        QCOMPARE(warnings.size(), 4);
        QVERIFY2(warnings.filter(QStringLiteral("`gone`"))
                     .first()
                     .contains(QStringLiteral("exited with code 3 (missing "
                                              "configuration)")),
                 qPrintable(warnings.join(u'\n')));
        QVERIFY2(warnings.filter(QStringLiteral("`garbage`")).first().contains(QStringLiteral("not JSON-RPC")),
                 qPrintable(warnings.join(u'\n')));
        QVERIFY2(warnings.filter(QStringLiteral("`silent`")).first().contains(QStringLiteral("within 2 s")),
                 qPrintable(warnings.join(u'\n')));
        QVERIFY2(warnings.filter(QStringLiteral("`nowhere`")).first().contains(QStringLiteral("cannot start")),
                 qPrintable(warnings.join(u'\n')));
        for (const QString &warning : warnings) {
            QVERIFY(warning.contains(QStringLiteral("the run goes on without it")));
        }
        // The working server served, the missing tool was never offered.
        QCOMPARE(run.outputText(QStringLiteral("echo")), QStringLiteral("Echo: жив"));
        QVERIFY2(run.answer.contains(QStringLiteral("Инструмента gone_tool нет среди доступных")),
                 qPrintable(run.answer));
        // The server that never answered was stopped with the run.
        const qint64 pid = QString::fromUtf8(readAll(pidFile)).trimmed().toLongLong();
        // A missing or empty pid file gives 0. Without this check, processAlive() would return
        // false for it and the wait below would pass without proving anything.
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 10000);
    }

    // The server runs through a shell that writes its pid and then turns into node by `exec`, so
    // the pid stays valid. The callback waits for the call to be reported and then terminates the
    // engine, after which the server process has to disappear within ten seconds.
    void stoppingTheEngineStopsItsServers()
    {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("server.pid"));
        const QString wrapped =
            stdioSection(QStringLiteral("everything"), QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec \"$2\" \"$3\" stdio"),
                          QStringLiteral("everything"), pidFile, nodeProgram(), everythingServerScript()});
        // A long call is under way when the client stops the run, as a cancel does.
        const EngineRun run =
            runEngine(wrapped, QStringLiteral("[tool:trigger-long-running-operation {\"duration\": 60, \"steps\": 2}]"),
                      folder.path(), {}, [](QProcess &engine, QByteArray &seen) {
                          QElapsedTimer timer;
                          timer.start();
                          // The closing quotation mark in the pattern matters: it matches the item
                          // type "mcp_tool_call" but not "mcp_tool_call_output", so the loop stops
                          // while the call is still open. The time limit and the state check end
                          // the loop when the engine hangs or dies without making a call.
                          while (!seen.contains("\"mcp_tool_call\"") && timer.elapsed() < 60000
                                 && engine.state() == QProcess::Running) {
                              engine.waitForReadyRead(200);
                              seen += engine.readAllStandardOutput();
                          }
                          // Sends SIGTERM on Unix, which a program can handle in order to clean
                          // up, unlike the SIGKILL of kill().
                          engine.terminate();
                      });
        // Shows that the engine was stopped during a call. Had the loop ended for another reason,
        // the checks below could pass without testing that.
        QVERIFY2(!run.items("mcp_tool_call").empty(), qPrintable(run.describe()));
        QVERIFY(run.exitCode != 0);
        const qint64 pid = QString::fromUtf8(readAll(pidFile)).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 10000);
    }

    // The server's whole command is to create a marker file, so the file's absence shows that the
    // command never ran. No warning is expected either: a server that is switched off is not one
    // that failed.
    void disabledServerIsNeverStarted()
    {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("started"));
        const EngineRun run = runEngine(
            stdioSection(QStringLiteral("off"), QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("touch \"$1\""), QStringLiteral("off"), marker},
                         {QStringLiteral("enabled = false")}),
            QStringLiteral("Что в папке?"), folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY(run.warnings().isEmpty());
        QVERIFY(!QFile::exists(marker));
    }

    // The flag goes to the peer, which answers either in event streams or in plain JSON, and it
    // also decides in httpServer() which tools the prompt calls.
    void httpServer_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("event streams") << false;
        QTest::newRow("JSON answers") << true;
    }

    void httpServer()
    {
        QFETCH(bool, json);
        QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("requests.log"));
        HttpPeer peer;
        QVERIFY(peer.start(QStringLiteral("peer-secret-token"), json, log));
        QProcessEnvironment extra;
        // The same value was given to the peer as the token it accepts. The configuration only
        // names the variable, so the engine must look the value up in its environment.
        extra.insert(QStringLiteral("PEER_TOKEN_VAR"), QStringLiteral("peer-secret-token"));
        // The resumable call is made only with event streams, as it depends on a stream that
        // breaks off and is picked up again.
        const QString prompt = json ? QStringLiteral("[tool:echo {\"message\": \"по HTTP\"}]")
                                    : QStringLiteral("[tool:echo {\"message\": \"по HTTP\"}] "
                                                     "[tool:resumable-echo {\"message\": \"после обрыва\"}]");
        const EngineRun run = runEngine(
            httpSection(QStringLiteral("remote"), peer.url(), QStringLiteral("PEER_TOKEN_VAR")), prompt, {}, extra);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY2(run.warnings().isEmpty(), qPrintable(run.describe()));
        QCOMPARE(run.outputText(QStringLiteral("echo")), QStringLiteral("Echo: по HTTP"));
        QVERIFY2(run.answer.contains(QStringLiteral("Echo: по HTTP")), qPrintable(run.answer));

        const QStringList requests = QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
        // Besides checking for a plausible exchange, this protects first() and last() below, which
        // need a list that is not empty.
        QVERIFY2(requests.size() >= 4, qPrintable(requests.join(u'\n')));
        // initialize goes without a session; every later request names the session and the version.
        QVERIFY(requests.first().startsWith(QStringLiteral("POST session=- version=-")));
        // Has no end anchor, so further fields such as last-event-id may follow the version. The
        // session part accepts 36 characters of lowercase hex digits and dashes, the length of a
        // UUID in text form.
        static const QRegularExpression later(
            QStringLiteral("^(POST|GET|DELETE) session=[0-9a-f-]{36} version=2025-06-18"));
        // Starts at 1 because request 0 is the initialize call, which has no session yet and was
        // checked above.
        for (qsizetype i = 1; i < requests.size(); ++i) {
            QVERIFY2(later.match(requests[i]).hasMatch(), qPrintable(requests[i]));
        }
        // The session ends with a DELETE.
        QVERIFY2(requests.last().startsWith(QStringLiteral("DELETE ")), qPrintable(requests.join(u'\n')));
        if (!json) {
            // A stream closed before its answer was resumed from its last event.
            QCOMPARE(run.outputText(QStringLiteral("resumable-echo")), QStringLiteral("Resumed echo: после обрыва"));
            // A lone dash stands for a header that was not sent, as in "session=-" above, so the
            // pattern asks for an id that begins with something else.
            QVERIFY2(!requests.filter(QRegularExpression(QStringLiteral("^GET .* last-event-id=[^-]"))).isEmpty(),
                     qPrintable(requests.join(u'\n')));
        }
    }

    // Both sections point at the same peer, and neither gets in: `locked` sends a token the peer
    // refuses, and `unset` names a variable that must not exist in the environment the tests run
    // in, since runEngine() passes that environment on. With no server left the model is offered
    // no echo tool, yet the run still ends with exit code 0.
    void httpServerRefusingTheTokenIsAWarning()
    {
        QTemporaryDir logs;
        HttpPeer peer;
        QVERIFY(peer.start(QStringLiteral("the-right-token"), false, logs.filePath(QStringLiteral("requests.log"))));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PEER_TOKEN_VAR"), QStringLiteral("a-wrong-token"));
        const QString sections = httpSection(QStringLiteral("locked"), peer.url(), QStringLiteral("PEER_TOKEN_VAR"))
            + httpSection(QStringLiteral("unset"), peer.url(), QStringLiteral("PEER_UNSET_TOKEN_VAR"));
        const EngineRun run = runEngine(sections, QStringLiteral("[tool:echo {\"message\": \"x\"}]"), {}, extra);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QStringList warnings = run.warnings();
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings.filter(QStringLiteral("`locked`"))
                     .first()
                     .contains(QStringLiteral("refused the bearer token "
                                              "(HTTP 401)")),
                 qPrintable(warnings.join(u'\n')));
        QVERIFY2(warnings.filter(QStringLiteral("`unset`"))
                     .first()
                     .contains(QStringLiteral("PEER_UNSET_TOKEN_VAR is not "
                                              "set")),
                 qPrintable(warnings.join(u'\n')));
        // The token itself is in no line of the run.
        QVERIFY(!run.describe().contains(QStringLiteral("a-wrong-token")));
        QVERIFY2(run.answer.contains(QStringLiteral("Инструмента echo нет среди доступных")), qPrintable(run.answer));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc file has to be
// included after it; without that include the program does not link.
ORVANE_MCP_PEERS_TEST_MAIN(McpEngineTest)
#include "test_mcp_engine.moc"
