// orvane-cli, the stand-in engine, run as the client runs it, against a scripted
// model proxy: its command line, config.toml, environment, JSON-lines output,
// last-message file, sandbox, failures and termination.

#include "agent/engine_environment.h"
#include "agent/output_translator.h"
#include "core/errors.h"
#include "core/json.h"

#include "../support/file_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

using namespace orvane;

namespace {

// ORVANE_BIN_DIR must expand to a string literal, because the compiler joins it with the file name
// inside QStringLiteral.
const QString kEngine = QStringLiteral(ORVANE_BIN_DIR "/orvane-cli");

// The last argument turns exceptions off, so malformed bytes give a discarded value instead of
// throwing inside a server handler or while output is collected.
Json parseJson(const QByteArray &bytes)
{
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

struct ProxyAnswer {
    int status = 200;
    QByteArray body;
};

// The arguments are dumped to text and embedded as a string, so the call is JSON inside JSON and
// its receiver has to parse that field a second time.
Json shellCall(const QString &callId, const QStringList &command, const QString &workdir = QStringLiteral("."))
{
    // Starting from an explicit array keeps an empty command as [] rather than null.
    Json words = Json::array();
    for (const QString &word : command) {
        words.push_back(toStd(word));
    }
    const Json arguments = {{"command", words}, {"workdir", toStd(workdir)}};
    return {{"type", "function_call"}, {"call_id", toStd(callId)}, {"name", "shell"}, {"arguments", arguments.dump()}};
}

// Wraps output items as a status 200 reply with a fixed usage of 7 input and 3 output tokens, so
// totals in a test follow from the number of replies: two replies make 14 and 6.
ProxyAnswer answerWith(const Json &items)
{
    const Json answer = {{"id", "resp"}, {"output", items}, {"usage", {{"input_tokens", 7}, {"output_tokens", 3}}}};
    return {200, QByteArray::fromStdString(answer.dump())};
}

Json messageItem(const QString &text)
{
    // Json::array is spelled out because content has to stay a list even with a single part in it.
    return {{"type", "message"}, {"content", Json::array({{{"type", "output_text"}, {"text", toStd(text)}}})}};
}

// Answers each POST .../v1/responses from a script and remembers the requests.
class ScriptedProxy
{
public:
    using Script = std::function<ProxyAnswer(int index, const Json &body)>;

    // The script gets the zero-based request number and the parsed body, and its return value
    // becomes the HTTP reply. The handler holds this, so the object must stay where it was built
    // while requests can arrive.
    explicit ScriptedProxy(Script script)
        : m_script(std::move(script))
    {
        // No routes are registered, so the missing handler receives requests for whatever path the
        // engine uses, and the path can be checked afterwards. It runs from the test thread's
        // event loop, so a test that blocks without spinning that loop gets no answers.
        m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            const Json body = parseJson(request.body());
            m_paths << request.url().path();
            m_authorizations << request.value("Authorization");
            m_bodies.push_back(body);
            // The body is stored before the script runs, which is why the index is the size minus
            // one: the first request gives 1 - 1 = 0.
            const ProxyAnswer answer = m_script(int(m_bodies.size()) - 1, body);
            responder.write(answer.body, "application/json", QHttpServerResponder::StatusCode(answer.status));
        });
        // Port 0 lets the system pick a free port, so runs side by side don't collide. The chosen
        // port is kept for baseUrl().
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    // The extra /proxy segment lets a test see that the engine keeps the base path and only
    // appends /responses to it.
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/proxy/v1").arg(m_port); }
    [[nodiscard]] const std::vector<Json> &bodies() const { return m_bodies; }
    [[nodiscard]] const QStringList &paths() const { return m_paths; }
    [[nodiscard]] const QList<QByteArray> &authorizations() const { return m_authorizations; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    Script m_script;
    std::vector<Json> m_bodies;
    QStringList m_paths;
    QList<QByteArray> m_authorizations;
};

// Result of one engine process. The exit code stays -1 when the engine could not start or had to
// be killed, so a comparison with 0 or 1 fails in those cases.
struct EngineRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    std::vector<Json> lines;
    // Filled in step with lines: rawLines[3] is the text that lines[3] was parsed from.
    QStringList rawLines;
    // Holds the engine's standard error after a finished run, or the reason why there was no
    // finished run.
    QString errorText;

    // A line without a type gives an empty string. Lines must be JSON objects, since value()
    // throws on other kinds.
    [[nodiscard]] QStringList types() const
    {
        QStringList list;
        for (const Json &line : lines) {
            list << QString::fromStdString(line.value("type", std::string()));
        }
        return list;
    }
    // Matches the type of the nested item, not of the line itself. Lines without an item, such as
    // turn.completed, are skipped.
    [[nodiscard]] std::vector<Json> items(const char *type) const
    {
        std::vector<Json> found;
        for (const Json &line : lines) {
            if (line.contains("item") && line["item"].value("type", std::string()) == type) {
                found.push_back(line["item"]);
            }
        }
        return found;
    }
};

} // namespace

// Most tests follow one path: start a proxy with a script, write config.toml with its address, run
// the engine, then check both the collected output and what the proxy received. A slot ending in
// _data supplies the rows for the slot of the same name.
class TestEngineCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files left by another.
    void init();

    void runsShellCallsAndReportsEachStep();
    void sandboxDecidesWhatMayRun_data();
    void sandboxDecidesWhatMayRun();
    void proxyFailuresEndTheRun_data();
    void proxyFailuresEndTheRun();
    void droppedConnectionIsTransient();
    void badSetupFailsClearly_data();
    void badSetupFailsClearly();
    void warmupCreatesSkills();
    void terminationEndsPromptly();

private:
    void writeConfig(const QString &baseUrl, const QString &extra = {}, const QString &sandbox = "read-only");
    QStringList arguments(bool readOnly) const;
    QProcessEnvironment environment(const QString &key = QStringLiteral("proxy-key")) const;
    EngineRun runEngine(const QStringList &args, const QString &prompt, const QProcessEnvironment &env);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QString m_home;
    QString m_lastMessage;
};

void TestEngineCli::init()
{
    // Assigning a new directory destroys the previous one, which removes its files from disk.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath(QStringLiteral("project"));
    m_home = m_project + QStringLiteral("/.orvane-home");
    m_lastMessage = m_project + QStringLiteral("/.orvane-runtime/last-message.txt");
    // mkpath creates missing parents, so this also creates the project folder that contains the
    // home.
    QVERIFY(QDir().mkpath(m_home));
    QVERIFY(QDir().mkpath(m_project + QStringLiteral("/.orvane-runtime")));
    orvane::testing::writeAll(m_project + QStringLiteral("/README.md"), "# Demo\n");
}

// The sandbox mode, base URL and extra text fill %1, %2 and %3. Extra text lands after the
// [features] header, so bare keys in it would belong to that table; other settings need a header
// of their own.
void TestEngineCli::writeConfig(const QString &baseUrl, const QString &extra, const QString &sandbox)
{
    // The env_key name must match the variable set in environment(), or the engine finds no key.
    // The three values are substituted in one pass, so a percent sign in one of them is not taken
    // for a placeholder.
    const QString text =
        QStringLiteral("model = \"orvane-test\"\nmodel_provider = \"orvane\"\napproval_policy = \"never\"\n"
                       "sandbox_mode = \"%1\"\n\n[sandbox_workspace_write]\nnetwork_access = true\n\n"
                       "[model_providers.orvane]\nname = \"Orvane\"\nbase_url = \"%2\"\n"
                       "env_key = \"ORVANE_PROXY_TOKEN\"\nwire_api = \"responses\"\n\n"
                       "[features]\nimage_generation = false\n\n%3")
            .arg(sandbox, baseUrl, extra);
    orvane::testing::writeAll(m_home + QStringLiteral("/config.toml"), text.toUtf8());
}

// The client's own argument list, so the engine is held to what the client sends.
QStringList TestEngineCli::arguments(bool readOnly) const
{
    return engineArguments(m_project, readOnly, m_lastMessage);
}

QProcessEnvironment TestEngineCli::environment(const QString &key) const
{
    // Starts empty rather than from the system environment, so keys or settings on the developer's
    // machine can't change a result.
    QProcessEnvironment env;
    // With nothing inherited, the engine needs this to find ls, cat, sh and the other commands the
    // scripts ask for.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("CODEX_HOME"), m_home);
    env.insert(QStringLiteral("HOME"), m_home);
    // An empty key leaves the variable out altogether, which is how the missing-key row is set up.
    if (!key.isEmpty()) {
        env.insert(QStringLiteral("ORVANE_PROXY_TOKEN"), key);
    }
    return env;
}

// Runs the engine to its end with the prompt on standard input. It returns a result even on
// failure, so callers must check exitCode before relying on the lines.
EngineRun TestEngineCli::runEngine(const QStringList &args, const QString &prompt, const QProcessEnvironment &env)
{
    EngineRun run;
    QProcess process;
    process.setProgram(kEngine);
    process.setArguments(args);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_project);
    // The spy is connected before the start so that the finished signal has a listener from the
    // beginning.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    if (!process.waitForStarted(10000)) {
        run.errorText = process.errorString();
        return run;
    }
    process.write(prompt.toUtf8());
    // The channel closes once the prompt has been written, which gives the engine an end of input.
    process.closeWriteChannel();
    // Waiting through the spy spins the event loop, and the proxy lives in this same thread.
    // QProcess::waitForFinished would block the loop, leaving the engine waiting for a reply that
    // is never sent.
    if (!finished.wait(60000)) {
        process.kill();
        // Lets the killed process be collected before the QProcess goes out of scope.
        process.waitForFinished();
        run.errorText = QStringLiteral("engine did not finish");
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Output that ends with a newline leaves an empty last piece after the split, which is not
        // a JSON line.
        if (line.isEmpty()) {
            continue;
        }
        run.rawLines << QString::fromUtf8(line);
        run.lines.push_back(parseJson(line));
    }
    run.errorText = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Two-step conversation: request 0 is answered with a reasoning item and a shell call, and the
// next one with the final message.
void TestEngineCli::runsShellCallsAndReportsEachStep()
{
    ScriptedProxy proxy([](int index, const Json &) {
        if (index == 0) {
            return answerWith(
                Json::array({{{"type", "reasoning"}, {"summary", Json::array({{{"text", "Смотрю папку"}}})}},
                             shellCall(QStringLiteral("call_1"), {"ls", "-a"})}));
        }
        return answerWith(Json::array({messageItem(QStringLiteral("В папке есть README.md."))}));
    });
    writeConfig(proxy.baseUrl());
    const EngineRun run = runEngine(arguments(true), QStringLiteral("Что в папке?"), environment());
    // Comes before the plain exit code check so that a failing run prints the engine's own error
    // text.
    QVERIFY2(run.errorText.isEmpty() || run.exitCode == 0, qPrintable(run.errorText));
    QCOMPARE(run.exitCode, 0);
    // The four completed items are, in order, the reasoning, the call, its output and the message,
    // at indexes 2 to 5. The index lookups further down depend on this order.
    QCOMPARE(run.types(),
             (QStringList{"thread.started", "turn.started", "item.completed", "item.completed", "item.completed",
                          "item.completed", "turn.completed"}));
    // Usage is summed over both replies: 7 + 7 = 14 here and 3 + 3 = 6 below.
    QCOMPARE(run.lines.back()["usage"]["input_tokens"].get<int>(), 14);
    QCOMPARE(run.lines.back()["usage"]["output_tokens"].get<int>(), 6);

    // The proxy got the model, the key, the working folder, the prompt, then the call and its output.
    QCOMPARE(proxy.bodies().size(), std::size_t(2));
    QCOMPARE(proxy.paths().first(), QStringLiteral("/proxy/v1/responses"));
    QCOMPARE(proxy.authorizations().first(), QByteArray("Bearer proxy-key"));
    const Json &first = proxy.bodies()[0];
    QCOMPARE(first["model"].get<std::string>(), std::string("orvane-test"));
    QCOMPARE(QString::fromStdString(first["input"][0]["content"].get<std::string>()),
             QStringLiteral("cwd: ") + m_project);
    QCOMPARE(QString::fromStdString(first["input"][1]["content"].get<std::string>()), QStringLiteral("Что в папке?"));
    const Json &second = proxy.bodies()[1];
    // Working folder, prompt, call and call output make four entries, so the reasoning item is not
    // sent back to the model.
    QCOMPARE(second["input"].size(), std::size_t(4));
    QCOMPARE(second["input"][2]["call_id"].get<std::string>(), std::string("call_1"));
    QCOMPARE(second["input"][3]["type"].get<std::string>(), std::string("function_call_output"));
    QVERIFY(
        QString::fromStdString(second["input"][3]["output"].get<std::string>()).contains(QStringLiteral("README.md")));

    // The final answer lands in the last-message file.
    QCOMPARE(QString::fromUtf8(orvane::testing::readAll(m_lastMessage)), QStringLiteral("В папке есть README.md."));

    // Every line translates into a useful event for the client.
    QStringList titles;
    for (const QString &line : run.rawLines) {
        const auto translation = translateAgentLine(line);
        // Must stay ahead of the next line, which dereferences the event.
        QVERIFY2(translation.event, qPrintable(line));
        titles << translation.event->title;
    }
    QCOMPARE(titles,
             (QStringList{"Orvane готовит сессию", "Orvane анализирует задачу", "Orvane обдумывает следующий шаг",
                          "Команда: ls -a", "Orvane получил результат команды", "Orvane формирует ответ",
                          "Orvane завершил итерацию"}));
    const auto command = translateAgentLine(run.rawLines[3]).event;
    QCOMPARE(command->metadata["category"].get<std::string>(), std::string("command"));
    QCOMPARE(command->metadata["call_id"].get<std::string>(), std::string("call_1"));
    QCOMPARE(visibleTextFromAgentLine(run.rawLines[5]), QStringLiteral("В папке есть README.md."));
}

// The fileLeft column refers to made.txt when the command names it and to README.md otherwise. A
// refused touch therefore expects false, as nothing was created, while a refused find -delete
// expects true, as README.md survived.
void TestEngineCli::sandboxDecidesWhatMayRun_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("fileLeft");

    const QStringList touch{"touch", "made.txt"};
    const QStringList shell{"sh", "-c", "echo hi > made.txt"};
    const QStringList findDelete{"find", ".", "-name", "README.md", "-delete"};
    const QStringList cat{"cat", "README.md"};
    QTest::newRow("read-only refuses touch") << true << touch << true << false;
    QTest::newRow("read-only refuses a shell") << true << shell << true << false;
    QTest::newRow("read-only refuses find -delete") << true << findDelete << true << true;
    QTest::newRow("read-only allows cat") << true << cat << false << true;
    QTest::newRow("full access runs a shell") << false << shell << false << true;
    QTest::newRow("full access runs touch") << false << touch << false << true;
}

void TestEngineCli::sandboxDecidesWhatMayRun()
{
    QFETCH(bool, readOnly);
    QFETCH(QStringList, command);
    QFETCH(bool, refused);
    QFETCH(bool, fileLeft);
    // The command is asked for once, and the second request ends the run whether the command ran
    // or was refused.
    ScriptedProxy proxy([command](int index, const Json &) {
        if (index == 0) {
            return answerWith(Json::array({shellCall(QStringLiteral("call_1"), command)}));
        }
        return answerWith(Json::array({messageItem(QStringLiteral("готово"))}));
    });
    // The command line decides, whatever the file says.
    writeConfig(proxy.baseUrl(), {}, readOnly ? QStringLiteral("danger-full-access") : QStringLiteral("read-only"));
    const EngineRun run = runEngine(arguments(readOnly), QStringLiteral("go"), environment());
    // A refusal is not a failed run: it goes back to the model as the call's output, and the run
    // still ends with 0.
    QCOMPARE(run.exitCode, 0);
    const auto outputs = run.items("function_call_output");
    QCOMPARE(outputs.size(), std::size_t(1));
    const QString output = QString::fromStdString(outputs[0]["output"].get<std::string>());
    // Compares both ways, so an allowed command must also not start with the refusal text.
    QCOMPARE(output.startsWith(QStringLiteral("refused: the sandbox is read-only")), refused);
    // The shell row has the file name only inside its last word, "echo hi > made.txt", so a
    // whole-word match alone would miss it.
    const bool touchesMade =
        command.contains(QStringLiteral("made.txt")) || command.last().contains(QStringLiteral("made.txt"));
    const QString file = m_project + (touchesMade ? QStringLiteral("/made.txt") : QStringLiteral("/README.md"));
    QCOMPARE(QFileInfo::exists(file), fileLeft);
}

// The transient column is what the client's own classifier should say about the reported message:
// true for 503, false for 429, 401 and an unreadable reply. For 401 the expected text differs from
// the body, so it has to come from the engine.
void TestEngineCli::proxyFailuresEndTheRun_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("transient");
    QTest::newRow("rate limit") << 429 << QByteArray(R"({"error": "rate limit exceeded"})") << "429" << false;
    QTest::newRow("rejected key") << 401 << QByteArray(R"({"error": "invalid token"})") << "api key" << false;
    QTest::newRow("unavailable") << 503 << QByteArray(R"({"error": "model temporarily unavailable"})")
                                 << "model temporarily unavailable" << true;
    QTest::newRow("answer that is not JSON") << 200 << QByteArray("<html>oops</html>") << "not a JSON object" << false;
}

void TestEngineCli::proxyFailuresEndTheRun()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, messagePart);
    QFETCH(bool, transient);
    // Gives the same answer to each request, so repeated attempts by the engine would not change
    // the outcome.
    ScriptedProxy proxy([status, body](int, const Json &) { return ProxyAnswer{status, body}; });
    writeConfig(proxy.baseUrl());
    const EngineRun run = runEngine(arguments(true), QStringLiteral("go"), environment());
    QCOMPARE(run.exitCode, 1);
    // Only the last two lines are fixed, leaving the number of earlier ones open. This also proves
    // that there are lines before back() is used.
    QCOMPARE(run.types().mid(run.types().size() - 2), (QStringList{"error", "turn.failed"}));
    const QString message = QString::fromStdString(run.lines.back()["error"]["message"].get<std::string>());
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    QCOMPARE(isTransientConnectivityError(message), transient);
    // init() gave this row a fresh folder, so a file here could only come from the failed run.
    QVERIFY(!QFileInfo::exists(m_lastMessage));
}

void TestEngineCli::droppedConnectionIsTransient()
{
    // A proxy that hangs up on every request.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // The socket is cut only after request bytes have arrived, so the engine sees a
            // connection lost in mid-request rather than one refused at the start.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->abort();
                // Deletion is deferred because this code runs inside a signal of the same socket.
                socket->deleteLater();
            });
        }
    });
    writeConfig(QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()));
    const EngineRun run = runEngine(arguments(false), QStringLiteral("go"), environment());
    QCOMPARE(run.exitCode, 1);
    const QString message = QString::fromStdString(run.lines.back()["error"]["message"].get<std::string>());
    QVERIFY2(isTransientConnectivityError(message), qPrintable(message));
}

// An empty config means the normal one from writeConfig(), so in the first row the missing key is
// the only thing wrong.
void TestEngineCli::badSetupFailsClearly_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("no key in the environment") << QString() << false << "api key is not configured";
    QTest::newRow("broken config.toml") << "model = [unclosed\n" << true << "config.toml is not valid TOML";
    QTest::newRow("unknown provider") << "model = \"m\"\nmodel_provider = \"other\"\n"
                                      << true << "model provider is not configured";
}

void TestEngineCli::badSetupFailsClearly()
{
    QFETCH(QString, config);
    QFETCH(bool, withKey);
    QFETCH(QString, messagePart);
    // This proxy would answer properly, so a failure has to come from the setup and not from the
    // model side.
    ScriptedProxy proxy([](int, const Json &) { return answerWith(Json::array({messageItem("x")})); });
    if (config.isEmpty()) {
        writeConfig(proxy.baseUrl());
    } else {
        orvane::testing::writeAll(m_home + QStringLiteral("/config.toml"), config.toUtf8());
    }
    const EngineRun run =
        runEngine(arguments(true), QStringLiteral("go"), environment(withKey ? QStringLiteral("key") : QString()));
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.types().contains(QStringLiteral("error")));
    QString message;
    // Keeps the text of the last error line if there are several.
    for (const Json &line : run.lines) {
        if (line.value("type", std::string()) == "error") {
            message = QString::fromStdString(line["message"].get<std::string>());
        }
    }
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    // The setup has to be rejected before the model is contacted at all.
    QVERIFY(proxy.bodies().empty());
}

// Needs neither config.toml nor a proxy, so a blocking wait is fine here.
void TestEngineCli::warmupCreatesSkills()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(kEngine, {QStringLiteral("debug"), QStringLiteral("prompt-input"), QStringLiteral("skill warmup")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // init() leaves the home empty, so the folder can only have been created by this run.
    QVERIFY(QFileInfo(m_home + QStringLiteral("/skills/.system")).isDir());
}

// Drives its own process instead of using runEngine(), because the signal has to arrive while the
// engine is still busy.
void TestEngineCli::terminationEndsPromptly()
{
    ScriptedProxy proxy([](int, const Json &) {
        return answerWith(Json::array({shellCall(QStringLiteral("call_sleep"), {"sleep", "30"})}));
    });
    writeConfig(proxy.baseUrl());
    QProcess process;
    process.setProgram(kEngine);
    process.setArguments(arguments(false));
    process.setProcessEnvironment(environment());
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted(10000));
    process.write("go");
    process.closeWriteChannel();
    // Wait until the long command is running.
    QByteArray output;
    // Each retry adds newly read output, since a read drains the buffer and the id could be split
    // between two reads. The retries also spin the event loop for the proxy. The call must be
    // reported before it ends: a report after the 30 second sleep would miss the 20 second limit.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("call_sleep"), 20000);
    QElapsedTimer timer;
    timer.start();
    process.terminate();
    // The wait is longer than the 5 second limit below, so an engine that stops after, say, 7
    // seconds fails with the clearer message.
    QVERIFY(finished.wait(10000));
    QVERIFY2(timer.elapsed() < 5000, "the engine kept running after the termination signal");
    // Either a non-zero exit or death by the signal is accepted; only a normal exit with 0 fails.
    QVERIFY(process.exitCode() != 0 || process.exitStatus() == QProcess::CrashExit);
}

// Creates a QCoreApplication, which provides the event loop without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineCli)
#include "test_engine_cli.moc"
