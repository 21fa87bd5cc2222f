// orvane-cli: the stand-in agent engine. It reads the prompt on standard
// input, talks to the model proxy named in config.toml, runs the proxy's shell
// calls in the project folder and reports every step as one JSON object per
// line on standard output.

#include "engine_config.h"
#include "model_proxy.h"
#include "shell_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace orvane::engine;
using orvane::Json;

namespace {

constexpr int kMaxModelRequests = 24;
constexpr int kRequestTimeoutMs = 120000;
constexpr int kCommandTimeoutMs = 120000;

extern "C" void onTerminate(int signal)
{
    // Only async-signal-safe calls here: stop the running command tree, then leave.
    const pid_t group = g_commandGroup.load();
    if (group > 0) {
        ::kill(-group, SIGKILL);
    }
    ::_exit(128 + signal);
}

void installSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void printLine(const Json &object)
{
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void printError(const QString &message)
{
    std::fprintf(stderr, "orvane-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

std::string s(const QString &text)
{
    return text.toStdString();
}

QString q(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

struct ExecOptions {
    QString cd;
    QString sandbox;
    bool bypassSandbox = false;
    QStringList overrides;
    QString lastMessageFile;
    QString prompt;
    bool promptFromStdin = false;
};

int usage()
{
    printError(QStringLiteral("usage: orvane-cli exec [--json] [--cd DIR] [--sandbox read-only|danger-full-access] "
                              "[--dangerously-bypass-approvals-and-sandbox] [--config key=value]... "
                              "[--disable FEATURE]... [--output-last-message FILE] [PROMPT|-]\n"
                              "       orvane-cli debug prompt-input TEXT"));
    return 2;
}

// The text of the answer items of one kind ("summary" of reasoning, "content" of messages).
QString joinedText(const Json &list, const char *key)
{
    QStringList parts;
    if (list.is_array()) {
        for (const auto &element : list) {
            if (element.is_object() && element.contains(key)) {
                const QString text = q(element[key]).trimmed();
                if (!text.isEmpty()) {
                    parts << text;
                }
            } else if (element.is_string()) {
                parts << q(element).trimmed();
            }
        }
    } else if (list.is_string()) {
        parts << q(list).trimmed();
    }
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\n'));
}

class Session
{
public:
    Session(EngineConfig config, ExecOptions options, QString key)
        : m_config(std::move(config))
        , m_options(std::move(options))
        , m_key(std::move(key))
    {
    }

    // Returns the final answer; throws on failure.
    QString run()
    {
        Json input = Json::array();
        input.push_back({{"role", "developer"}, {"content", s(QStringLiteral("cwd: ") + m_options.cd)}});
        input.push_back({{"role", "user"}, {"content", s(m_options.prompt)}});

        QString lastAnswer;
        for (int request = 0; request < kMaxModelRequests; ++request) {
            const Json body = {{"model", s(m_config.model)}, {"input", input}};
            const Json answer = postResponses(m_config.baseUrl, m_key, body, kRequestTimeoutMs);
            addUsage(answer);

            QStringList texts;
            std::vector<Json> calls;
            const auto output = answer.find("output");
            if (output != answer.end() && output->is_array()) {
                for (const auto &item : *output) {
                    if (!item.is_object()) {
                        continue;
                    }
                    const QString type = q(item.value("type", Json()));
                    if (type == QLatin1String("reasoning")) {
                        QString text = joinedText(item.value("summary", Json()), "text");
                        if (text.isEmpty()) {
                            text = joinedText(item.value("content", Json()), "text");
                        }
                        printItem({{"type", "reasoning"}, {"text", s(text)}});
                    } else if (type == QLatin1String("message")) {
                        const QString text = joinedText(item.value("content", Json()), "text");
                        if (!text.isEmpty()) {
                            printItem({{"type", "agent_message"}, {"text", s(text)}});
                            texts << text;
                        }
                    } else if (type == QLatin1String("function_call")) {
                        calls.push_back(item);
                    }
                }
            }
            if (!texts.isEmpty()) {
                lastAnswer = texts.join(QStringLiteral("\n\n"));
            }
            if (calls.empty()) {
                return lastAnswer;
            }
            for (const Json &call : calls) {
                const QString callId = q(call.value("call_id", Json()));
                const QString name = q(call.value("name", Json()));
                const Json arguments = call.value("arguments", Json());
                const QString argumentText =
                    arguments.is_string() ? q(arguments) : QString::fromStdString(arguments.dump());
                printItem({{"type", "function_call"},
                           {"call_id", s(callId)},
                           {"name", s(name)},
                           {"arguments", s(argumentText)}});
                const QString output = runTool(name, argumentText);
                printItem({{"type", "function_call_output"}, {"call_id", s(callId)}, {"output", s(output)}});
                input.push_back({{"type", "function_call"},
                                 {"call_id", s(callId)},
                                 {"name", s(name)},
                                 {"arguments", s(argumentText)}});
                input.push_back({{"type", "function_call_output"}, {"call_id", s(callId)}, {"output", s(output)}});
            }
        }
        throw std::runtime_error("the model did not finish within " + std::to_string(kMaxModelRequests) + " steps");
    }

    [[nodiscard]] Json usage() const
    {
        return {{"input_tokens", m_inputTokens}, {"cached_input_tokens", 0}, {"output_tokens", m_outputTokens}};
    }

private:
    void printItem(Json item)
    {
        Json object = Json::object();
        object["id"] = "item_" + std::to_string(m_nextItem++);
        for (auto &[key, value] : item.items()) {
            object[key] = value;
        }
        printLine({{"type", "item.completed"}, {"item", object}});
    }

    void addUsage(const Json &answer)
    {
        const auto usage = answer.find("usage");
        if (usage == answer.end() || !usage->is_object()) {
            return;
        }
        if (usage->contains("input_tokens") && (*usage)["input_tokens"].is_number_integer()) {
            m_inputTokens += (*usage)["input_tokens"].get<qint64>();
        }
        if (usage->contains("output_tokens") && (*usage)["output_tokens"].is_number_integer()) {
            m_outputTokens += (*usage)["output_tokens"].get<qint64>();
        }
    }

    QString runTool(const QString &name, const QString &argumentText)
    {
        if (name != QLatin1String("shell")) {
            return QStringLiteral("error: unknown tool `%1`").arg(name);
        }
        const Json arguments = Json::parse(argumentText.toStdString(), nullptr, false);
        if (!arguments.is_object()) {
            return QStringLiteral("error: shell arguments are not a JSON object");
        }
        QStringList command;
        const Json commandValue = arguments.value("command", Json());
        if (commandValue.is_array()) {
            for (const auto &word : commandValue) {
                command << (word.is_string() ? q(word) : QString::fromStdString(word.dump()));
            }
        } else if (commandValue.is_string()) {
            command = QProcess::splitCommand(q(commandValue));
        }
        QString workdir = m_options.cd;
        const QString requested = q(arguments.value("workdir", Json())).trimmed();
        if (!requested.isEmpty()) {
            workdir = QDir(m_options.cd).absoluteFilePath(requested);
        }
        const ShellResult result = runShellCommand(command, workdir, m_config.isReadOnly(), kCommandTimeoutMs);
        QString output = result.output;
        if (result.exitCode != 0 && !result.refused) {
            if (!output.isEmpty() && !output.endsWith(QLatin1Char('\n'))) {
                output += QLatin1Char('\n');
            }
            output += QStringLiteral("[exit code %1]").arg(result.exitCode);
        }
        return output;
    }

    EngineConfig m_config;
    ExecOptions m_options;
    QString m_key;
    qint64 m_inputTokens = 0;
    qint64 m_outputTokens = 0;
    int m_nextItem = 0;
};

void writeLastMessage(const QString &path, const QString &answer)
{
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer.toUtf8()) < 0 || !file.commit()) {
        printError(QStringLiteral("Failed to write last message file %1: %2").arg(path, file.errorString()));
    }
}

int failRun(const QString &message, bool turnStarted)
{
    printLine({{"type", "error"}, {"message", s(message)}});
    if (turnStarted) {
        printLine({{"type", "turn.failed"}, {"error", {{"message", s(message)}}}});
    }
    return 1;
}

int runExec(const QStringList &args)
{
    ExecOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        auto value = [&](QString &target) {
            if (i + 1 >= args.size()) {
                return false;
            }
            target = args[++i];
            return true;
        };
        QString ignored;
        if (arg == QLatin1String("--json") || arg == QLatin1String("--skip-git-repo-check")
            || arg == QLatin1String("--ignore-rules")) {
            continue;
        } else if (arg == QLatin1String("--dangerously-bypass-approvals-and-sandbox")) {
            options.bypassSandbox = true;
        } else if (arg == QLatin1String("--cd") || arg == QLatin1String("-C")) {
            if (!value(options.cd)) {
                return usage();
            }
        } else if (arg == QLatin1String("--sandbox") || arg == QLatin1String("-s")) {
            if (!value(options.sandbox)) {
                return usage();
            }
        } else if (arg == QLatin1String("--config") || arg == QLatin1String("-c")) {
            QString override;
            if (!value(override)) {
                return usage();
            }
            options.overrides << override;
        } else if (arg == QLatin1String("--disable") || arg == QLatin1String("--enable")) {
            if (!value(ignored)) {
                return usage();
            }
        } else if (arg == QLatin1String("--output-last-message")) {
            if (!value(options.lastMessageFile)) {
                return usage();
            }
        } else if (arg == QLatin1String("-")) {
            options.promptFromStdin = true;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            printError(QStringLiteral("unknown option %1").arg(arg));
            return usage();
        } else {
            options.prompt = arg;
        }
    }
    if (options.promptFromStdin || options.prompt.isEmpty()) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            return failRun(QStringLiteral("cannot read the prompt from standard input"), false);
        }
        options.prompt = QString::fromUtf8(in.readAll());
    }
    if (options.cd.isEmpty()) {
        options.cd = QDir::currentPath();
    }
    options.cd = QFileInfo(options.cd).absoluteFilePath();
    if (!QFileInfo(options.cd).isDir()) {
        return failRun(QStringLiteral("working folder does not exist: %1").arg(options.cd), false);
    }
    if (options.prompt.trimmed().isEmpty()) {
        return failRun(QStringLiteral("the prompt is empty"), false);
    }

    const QString home = qEnvironmentVariable("CODEX_HOME");
    if (home.trimmed().isEmpty()) {
        return failRun(QStringLiteral("CODEX_HOME is not set"), false);
    }
    EngineConfig config;
    try {
        config = loadEngineConfig(home, options.overrides);
    } catch (const std::exception &error) {
        return failRun(QString::fromUtf8(error.what()), false);
    }
    if (options.bypassSandbox) {
        config.sandboxMode = QStringLiteral("danger-full-access");
    } else if (!options.sandbox.isEmpty()) {
        config.sandboxMode = options.sandbox;
    }
    for (const auto &server : config.mcpServers) {
        // Tokens come only through the environment; say so when one is missing.
        if (!server.bearerTokenEnvVar.isEmpty() && qEnvironmentVariable(server.bearerTokenEnvVar.toUtf8()).isEmpty()) {
            printError(
                QStringLiteral("mcp server %1: variable %2 is not set").arg(server.name, server.bearerTokenEnvVar));
        }
    }

    printLine({{"type", "thread.started"}, {"thread_id", s(QUuid::createUuid().toString(QUuid::WithoutBraces))}});
    printLine({{"type", "turn.started"}});

    const QString key = config.envKey.isEmpty() ? QString() : qEnvironmentVariable(config.envKey.toUtf8()).trimmed();
    if (key.isEmpty()) {
        return failRun(QStringLiteral("api key is not configured: the variable %1 is empty").arg(config.envKey), true);
    }

    Session session(config, options, key);
    QString answer;
    try {
        answer = session.run();
    } catch (const std::exception &error) {
        return failRun(QString::fromUtf8(error.what()), true);
    }
    writeLastMessage(options.lastMessageFile, answer);
    printLine({{"type", "turn.completed"}, {"usage", session.usage()}});
    return 0;
}

// Warm-up: lays out the built-in skills in the engine home.
int runDebug(const QStringList &args)
{
    if (args.size() < 2 || args[0] != QLatin1String("prompt-input")) {
        return usage();
    }
    const QString home = qEnvironmentVariable("CODEX_HOME");
    if (home.trimmed().isEmpty()) {
        printError(QStringLiteral("CODEX_HOME is not set"));
        return 1;
    }
    const QDir skills(QDir(home).filePath(QStringLiteral("skills/.system")));
    const struct {
        const char *path;
        const char *text;
    } files[] = {
        {"shell/SKILL.md", "# shell\nRun one command as a list of words in the project folder.\n"},
        {"imagegen/SKILL.md", "# imagegen\nGenerate images.\n"},
    };
    for (const auto &file : files) {
        const QString path = skills.filePath(QString::fromLatin1(file.path));
        if (!QDir().mkpath(QFileInfo(path).path())) {
            printError(QStringLiteral("cannot create %1").arg(QFileInfo(path).path()));
            return 1;
        }
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.text) < 0 || !out.commit()) {
            printError(QStringLiteral("cannot write %1").arg(path));
            return 1;
        }
    }
    printLine(Json::array({{{"role", "user"}, {"content", s(args.mid(1).join(QLatin1Char(' ')))}}}));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    installSignalHandlers();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("exec")) {
        return runExec(args);
    }
    if (command == QLatin1String("debug")) {
        return runDebug(args);
    }
    if (command == QLatin1String("--version")) {
        std::printf("orvane-cli 0.1.0\n");
        return 0;
    }
    return usage();
}
