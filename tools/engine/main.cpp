// orvane-cli: the stand-in agent engine. It reads the prompt on standard
// input, talks to the model proxy named in config.toml, runs the proxy's shell
// calls in the project folder and reports every step as one JSON object per
// line on standard output.

#include "engine_config.h"
#include "mcp_client.h"
#include "mcp_protocol.h"
#include "mcp_tools.h"
#include "model_proxy.h"
#include "shell_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace orvane::engine;
using orvane::Json;

namespace {

// Each round is one model request plus the tool calls it asks for. If the 24th answer still asks
// for tools, those calls are carried out and then the run fails.
constexpr int kMaxModelRequests = 24;
constexpr int kRequestTimeoutMs = 120000;
constexpr int kCommandTimeoutMs = 120000;
// Ceiling for a timeout_ms sent by the model; kCommandTimeoutMs applies when it sends no usable
// one.
constexpr int kMaxCommandTimeoutMs = 600000;

extern "C" void onTerminate(int signal)
{
    // Only async-signal-safe calls here: stop the running command tree, then leave.
    const pid_t group = g_commandGroup.load();
    // The check matters because kill(0, ...) would signal the engine's own process group. The
    // negated id reaches every process of the command's group, not just its leader.
    if (group > 0) {
        ::kill(-group, SIGKILL);
    }
    // _exit runs no destructors and no exit handlers, so the server groups have to be killed here.
    // The exit status follows the shell convention: SIGTERM (15) gives 143, SIGINT (2) gives 130.
    mcp::killAllServerGroups();
    ::_exit(128 + signal);
}

void installSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a pipe whose reader has gone then fails with an error the caller can handle,
    // instead of ending the engine.
    std::signal(SIGPIPE, SIG_IGN);
}

// Keeps the one-object-per-line promise: indent -1 puts the object on one line, and line breaks
// inside strings are escaped. Bytes that are not valid UTF-8, which command output may contain,
// are replaced instead of making dump throw. The flush lets a reader on a pipe see each step as it
// happens.
void printLine(const Json &object)
{
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Goes to standard error so that standard output carries nothing but JSON lines.
void printError(const QString &message)
{
    std::fprintf(stderr, "orvane-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

std::string s(const QString &text)
{
    return text.toStdString();
}

// Gives an empty string for anything that is not a string. Together with value(key, Json()) this
// makes a missing member and one of the wrong type look the same to the callers.
QString q(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Filled by the argument loop of runExec, which afterwards makes cd absolute and replaces an empty
// prompt with standard input, so Session sees only finished values.
struct ExecOptions {
    QString cd;
    QString sandbox;
    bool bypassSandbox = false;
    QStringList overrides;
    QString lastMessageFile;
    QString prompt;
    bool promptFromStdin = false;
};

// Returns the exit status 2, so a command can end with "return usage();" while failed runs end
// with 1.
int usage()
{
    printError(QStringLiteral("usage: orvane-cli exec [--json] [--cd DIR] [--sandbox read-only|danger-full-access] "
                              "[--dangerously-bypass-approvals-and-sandbox] [--config key=value]... "
                              "[--disable FEATURE]... [--output-last-message FILE] [PROMPT|-]\n"
                              "       orvane-cli debug prompt-input TEXT\n"
                              "       orvane-cli mcp-client [--call TOOL [--arguments JSON]]... "
                              "[--bearer-token-env-var NAME] URL | -- COMMAND [ARG]..."));
    return 2;
}

// The text of the answer items of one kind ("summary" of reasoning, "content" of messages).
QString joinedText(const Json &list, const char *key)
{
    // Takes a list of objects, a list of strings or one plain string. For example ["a", " ",
    // {"text": "b"}] with the key "text" gives "a" and "b" on two lines.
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
    // Plain strings are added without a check and may be empty after trimming. A null QString
    // compares equal to an empty one, so this drops them all and no blank lines appear.
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\n'));
}

// Runs one conversation: run() asks the model, carries out the calls in the answer, adds their
// outputs to the input and asks again until an answer holds no call. The token counts and item
// numbers build up over all rounds. The tools are held by reference and must outlive the session.
class Session
{
public:
    Session(EngineConfig config, ExecOptions options, QString key, mcp::Tools &tools)
        : m_config(std::move(config))
        , m_options(std::move(options))
        , m_key(std::move(key))
        , m_tools(tools)
    {
    }

    // Returns the final answer; throws on failure.
    QString run()
    {
        // The whole conversation so far goes out with each request. Of the model's answers only
        // the function calls are added to it, each with its output; reasoning and message texts
        // are reported but not sent back.
        Json input = Json::array();
        input.push_back({{"role", "developer"}, {"content", s(QStringLiteral("cwd: ") + m_options.cd)}});
        input.push_back({{"role", "user"}, {"content", s(m_options.prompt)}});

        // Survives the rounds: if the last answer holds neither text nor calls, the text of an
        // earlier round is returned.
        QString lastAnswer;
        for (int request = 0; request < kMaxModelRequests; ++request) {
            // Built anew in each round because input has grown since. The model is asked for one
            // call at a time, but the loop below copes with several in one answer.
            const Json body = {{"model", s(m_config.model)},
                               {"input", input},
                               {"tools", toolDeclarations()},
                               {"tool_choice", "auto"},
                               {"parallel_tool_calls", false}};
            const Json answer = postResponses(m_config.baseUrl, m_key, body, kRequestTimeoutMs);
            addUsage(answer);

            QStringList texts;
            std::vector<Json> calls;
            const auto output = answer.find("output");
            // Without an output array there are no texts and no calls, so the run ends with the
            // last answer so far, which is empty in the first round.
            if (output != answer.end() && output->is_array()) {
                for (const auto &item : *output) {
                    if (!item.is_object()) {
                        continue;
                    }
                    const QString type = q(item.value("type", Json()));
                    if (type == QLatin1String("reasoning")) {
                        QString text = joinedText(item.value("summary", Json()), "text");
                        // The full content stands in only when the summary holds no text. A
                        // reasoning item is reported even if both are empty, unlike a message.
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
                        // Collected first and run after the loop, so the texts of an answer are
                        // reported before its calls, whatever their order in the output.
                        calls.push_back(item);
                    }
                }
            }
            if (!texts.isEmpty()) {
                // Replaces the earlier answer, so only the newest round with text counts. Several
                // messages in that round are set apart by a blank line.
                lastAnswer = texts.join(QStringLiteral("\n\n"));
            }
            // No calls means the model has nothing more to wait for; this is the one way out of
            // the loop that is not an exception.
            if (calls.empty()) {
                return lastAnswer;
            }
            for (const Json &call : calls) {
                const QString callId = q(call.value("call_id", Json()));
                const QString name = q(call.value("name", Json()));
                const Json arguments = call.value("arguments", Json());
                // Arguments normally arrive as JSON inside a string; an object is turned into text
                // so both forms take the same path. A missing member becomes the text "null",
                // which runTool then turns down as not being an object.
                const QString argumentText =
                    arguments.is_string() ? q(arguments) : QString::fromStdString(arguments.dump());
                QString output;
                // runMcpTool prints its own pair of items with server and tool, while a shell call
                // is reported here. A name no server offers also goes to runTool, which answers
                // with an error text.
                if (m_tools.offers(name)) {
                    output = runMcpTool(callId, name, argumentText);
                } else {
                    printItem({{"type", "function_call"},
                               {"call_id", s(callId)},
                               {"name", s(name)},
                               {"arguments", s(argumentText)}});
                    output = runTool(name, argumentText);
                    printItem({{"type", "function_call_output"}, {"call_id", s(callId)}, {"output", s(output)}});
                }
                // The call and its output go in together, in this order and with the same call_id,
                // which is how the model matches them. Error texts take this path too, so the
                // model can react to them in the next round.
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
    // Numbers the items from item_0 across the whole run. A call and its output are two items with
    // different ids, tied together by their call_id.
    void printItem(Json item)
    {
        Json object = Json::object();
        object["id"] = "item_" + std::to_string(m_nextItem++);
        for (auto &[key, value] : item.items()) {
            object[key] = value;
        }
        printLine({{"type", "item.completed"}, {"item", object}});
    }

    // Adds up the tokens of all requests: answers with 100 and then 150 input tokens give 250,
    // although the second request repeats the first one's input. Missing or non-integer counts add
    // nothing.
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

    // Every tool the model may call: the shell, then the MCP servers' tools.
    [[nodiscard]] Json toolDeclarations() const
    {
        // Only "command" is required in the shell's schema; runTool fills in the project folder
        // and the default time limit for the other two. The names used here must match the ones
        // runTool reads.
        Json tools = Json::array();
        tools.push_back({{"type", "function"},
                         {"name", "shell"},
                         {"description",
                          "Runs a command in the project folder and returns its output (both streams merged). "
                          "The command is a list of words run directly, without a shell; use "
                          "[\"sh\", \"-c\", \"...\"] for pipes and redirections."},
                         {"parameters",
                          {{"type", "object"},
                           {"properties",
                            {{"command",
                              {{"type", "array"},
                               {"items", {{"type", "string"}}},
                               {"description", "The program and its arguments."}}},
                             {"workdir",
                              {{"type", "string"},
                               {"description",
                                "The folder to run in, relative to the project folder; the project folder when "
                                "left out."}}},
                             {"timeout_ms", {{"type", "number"}, {"description", "Time limit in milliseconds."}}}}},
                           {"required", Json::array({"command"})},
                           {"additionalProperties", false}}},
                         {"strict", false}});
        for (const Json &tool : m_tools.declarations()) {
            tools.push_back(tool);
        }
        return tools;
    }

    // An MCP tool call, reported as a call and then its output, so the transcript shows both. The
    // reported name is the tool's own with its server, as a person reads it.
    QString runMcpTool(const QString &callId, const QString &name, const QString &argumentText)
    {
        // Needs a name for which offers() is true, as run() has checked. The tool "search" of the
        // server "docs" is shown as "search (docs)". Passing both values to one arg() call keeps a
        // "%2" inside a tool name from being taken for a placeholder.
        const auto [server, tool] = m_tools.target(name);
        const QString shown = QStringLiteral("%1 (%2)").arg(tool, server);
        printItem({{"type", "mcp_tool_call"},
                   {"call_id", s(callId)},
                   {"name", s(shown)},
                   {"server", s(server)},
                   {"tool", s(tool)},
                   {"arguments", s(argumentText)}});
        // The call item is already out at this point, so a reader sees what is running during a
        // slow call. isError only sets the reported status; the model gets the output text either
        // way.
        const mcp::ToolCall call = m_tools.call(name, argumentText);
        printItem({{"type", "mcp_tool_call_output"},
                   {"call_id", s(callId)},
                   {"name", s(shown)},
                   {"server", s(server)},
                   {"tool", s(tool)},
                   {"status", call.isError ? "failed" : "completed"},
                   {"output", s(call.output)}});
        return call.output;
    }

    // Reports bad input as text and not by an exception, so a wrong call from the model costs a
    // round but does not end the run.
    QString runTool(const QString &name, const QString &argumentText)
    {
        if (name != QLatin1String("shell")) {
            return QStringLiteral("error: unknown tool `%1`").arg(name);
        }
        // With exceptions off, broken JSON gives a discarded value, which is not an object either,
        // so one check covers both syntax errors and other JSON types.
        const Json arguments = Json::parse(argumentText.toStdString(), nullptr, false);
        if (!arguments.is_object()) {
            return QStringLiteral("error: shell arguments are not a JSON object");
        }
        QStringList command;
        const Json commandValue = arguments.value("command", Json());
        if (commandValue.is_array()) {
            for (const auto &word : commandValue) {
                // Words that are not strings are written out as JSON: ["head", "-n", 5] runs head
                // with "-n" and "5".
                command << (word.is_string() ? q(word) : QString::fromStdString(word.dump()));
            }
        } else if (commandValue.is_string()) {
            // A single string is split at spaces, with double quotes keeping words together. No
            // shell is involved, so pipes and redirections stay ordinary words. Any other type
            // leaves the command empty for runShellCommand to deal with.
            command = QProcess::splitCommand(q(commandValue));
        }
        QString workdir = m_options.cd;
        const QString requested = q(arguments.value("workdir", Json())).trimmed();
        if (!requested.isEmpty()) {
            // A relative folder is placed under the project folder, so "src" means src inside it;
            // a path that is already absolute is kept.
            workdir = QDir(m_options.cd).absoluteFilePath(requested);
        }
        int timeoutMs = kCommandTimeoutMs;
        // Limits below 1 and values that are not numbers leave the default of 120000. The
        // comparison is done in double before the cast, so a huge value such as 1e12 ends as
        // 600000 and does not overflow the int.
        if (const Json limit = arguments.value("timeout_ms", Json()); limit.is_number() && limit.get<double>() >= 1) {
            timeoutMs = int(std::min(limit.get<double>(), double(kMaxCommandTimeoutMs)));
        }
        const ShellResult result = runShellCommand(command, workdir, m_config.isReadOnly(), timeoutMs);
        QString output = result.output;
        // The model sees only text, so a failure has to be written into it, on a line of its own:
        // "boom" with exit code 1 becomes "boom" followed by "[exit code 1]". A refused command
        // gets no such line.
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
    mcp::Tools &m_tools;
    qint64 m_inputTokens = 0;
    qint64 m_outputTokens = 0;
    int m_nextItem = 0;
};

// Does nothing without a path. QSaveFile writes to a temporary file and puts it in place on
// commit, so a failed write leaves an existing file as it was. A failure is only a message on
// standard error; the run still counts as completed.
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

// turnStarted must be true exactly when turn.started has been printed, so that each started turn
// is closed by turn.failed or turn.completed. Returns the exit status for the caller to pass on.
int failRun(const QString &message, bool turnStarted)
{
    printLine({{"type", "error"}, {"message", s(message)}});
    if (turnStarted) {
        printLine({{"type", "turn.failed"}, {"error", {{"message", s(message)}}}});
    }
    return 1;
}

// Checks everything local first: options, prompt, folder, home and configuration. Only then does
// it announce the thread and the turn, look up the key, start the servers and run the session.
// Failures before the announcement give a single error line.
int runExec(const QStringList &args)
{
    ExecOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Takes the word after the option and moves the loop past it, even if that word starts
        // with a dash. Returns false when the option is the last word.
        auto value = [&](QString &target) {
            if (i + 1 >= args.size()) {
                return false;
            }
            target = args[++i];
            return true;
        };
        QString ignored;
        // Accepted without effect; the output is JSON lines with or without --json.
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
            // The feature name has no effect, but it must be consumed or it would be taken for the
            // prompt.
            if (!value(ignored)) {
                return usage();
            }
        } else if (arg == QLatin1String("--output-last-message")) {
            if (!value(options.lastMessageFile)) {
                return usage();
            }
        } else if (arg == QLatin1String("-")) {
            // Has to be tested before the general check for a leading dash, which would reject it
            // as an unknown option.
            options.promptFromStdin = true;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            printError(QStringLiteral("unknown option %1").arg(arg));
            return usage();
        } else {
            // With several plain words the last one is the prompt; a prompt with spaces must come
            // as one argument.
            options.prompt = arg;
        }
    }
    // A "-" wins over a prompt given as a word. readAll returns only at the end of the input, so
    // the run waits until the writer closes the pipe.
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
    // Made absolute because the path is sent to the model and is the base for each workdir the
    // model asks for.
    options.cd = QFileInfo(options.cd).absoluteFilePath();
    if (!QFileInfo(options.cd).isDir()) {
        return failRun(QStringLiteral("working folder does not exist: %1").arg(options.cd), false);
    }
    // Only the check trims; the model receives the prompt with its white space.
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
    // Order of precedence: the bypass switch, then --sandbox, then the mode from the
    // configuration. It must be settled before the session copies the config.
    if (options.bypassSandbox) {
        config.sandboxMode = QStringLiteral("danger-full-access");
    } else if (!options.sandbox.isEmpty()) {
        config.sandboxMode = options.sandbox;
    }
    // From here on failures pass true to failRun, because the turn has been announced.
    printLine({{"type", "thread.started"}, {"thread_id", s(QUuid::createUuid().toString(QUuid::WithoutBraces))}});
    printLine({{"type", "turn.started"}});

    // The configuration names the environment variable, not the key itself. An unnamed variable
    // and an empty one end in the same failure.
    const QString key = config.envKey.isEmpty() ? QString() : qEnvironmentVariable(config.envKey.toUtf8()).trimmed();
    if (key.isEmpty()) {
        return failRun(QStringLiteral("api key is not configured: the variable %1 is empty").arg(config.envKey), true);
    }

    // The servers start in the project folder; one that cannot is a warning line, never a failed run.
    mcp::Tools tools(config.mcpServers, options.cd, QProcessEnvironment::systemEnvironment(),
                     [](const QString &warning) { printError(warning); });
    // Starts the servers before the session, since each model request lists the tools they offer.
    tools.start();

    // Takes copies of config and options but a reference to tools. As tools is declared earlier,
    // it is destroyed later and the reference stays valid.
    Session session(config, options, key, tools);
    QString answer;
    try {
        answer = session.run();
    } catch (const std::exception &error) {
        return failRun(QString::fromUtf8(error.what()), true);
    }
    // Written before turn.completed, so a reader who waits for that line finds the file in place.
    // A failed run never gets here and leaves the file alone.
    writeLastMessage(options.lastMessageFile, answer);
    printLine({{"type", "turn.completed"}, {"usage", session.usage()}});
    return 0;
}

// Warm-up: lays out the built-in skills in the engine home.
int runDebug(const QStringList &args)
{
    // The size is tested first, so args[0] is read only when it exists. At least one word of text
    // is required.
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
    // Writes both files on each call, replacing what is there. mkpath also succeeds for an
    // existing folder, and it is needed because QSaveFile creates no folders. The first failure
    // ends the command with status 1.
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
    // Prints an array with one user message. The words are joined again with spaces, so "hello"
    // and "world" give the content "hello world".
    printLine(Json::array({{{"role", "user"}, {"content", s(args.mid(1).join(QLatin1Char(' ')))}}}));
    return 0;
}

// Arguments for a tool nobody told us how to call: each required property gets
// a plain value of its type (numbers count up, so sums stay readable).
Json sampleArguments(const Json &schema)
{
    // Required properties a (number), b (integer) and c (string) give a = 1, b = 2 and c = "test".
    // Optional properties are left out, and a schema that is not an object gives no arguments.
    Json arguments = Json::object();
    const Json properties = schema.is_object() ? schema.value("properties", Json::object()) : Json::object();
    const Json required = schema.is_object() ? schema.value("required", Json::array()) : Json::array();
    int number = 1;
    for (const Json &name : required) {
        if (!name.is_string()) {
            continue;
        }
        const Json property =
            properties.is_object() ? properties.value(name.get<std::string>(), Json::object()) : Json::object();
        // A missing type, or one given as a list of types, counts as a string.
        const std::string type = property.is_object() && property.contains("type") && property["type"].is_string()
            ? property["type"].get<std::string>()
            : "string";
        Json value = "test";
        if (type == "number" || type == "integer") {
            // Only numbers use up the counter, so other properties in between leave no gaps.
            value = number++;
        } else if (type == "boolean") {
            value = true;
        } else if (type == "array") {
            value = Json::array();
        } else if (type == "object") {
            value = Json::object();
        }
        arguments[name.get<std::string>()] = value;
    }
    return arguments;
}

// A small MCP client on its own: connects to one server, lists its tools and
// calls the ones asked for, one JSON line per step. The protocol's conformance
// suite drives it (it appends the server's URL and names its scenario in
// MCP_CONFORMANCE_SCENARIO: every scenario but "initialize" calls each tool).
int runMcpClient(const QStringList &args)
{
    struct Wanted {
        QString tool;
        QString arguments;
    };
    QList<Wanted> calls;
    McpServerSection section;
    section.name = QStringLiteral("server");
    // Shorter limits than the section's defaults of 30 and 60 seconds.
    section.startupTimeoutMs = 15000;
    section.toolTimeoutMs = 20000;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Each option tests for its value in the condition, so an option without one falls through
        // to the last branch and shows the usage.
        if (arg == QLatin1String("--call") && i + 1 < args.size()) {
            calls.append({args[++i], QString()});
        } else if (arg == QLatin1String("--arguments") && i + 1 < args.size() && !calls.isEmpty()) {
            // Belongs to the --call just before it; without an earlier --call the usage is shown.
            calls.last().arguments = args[++i];
        } else if (arg == QLatin1String("--bearer-token-env-var") && i + 1 < args.size()) {
            section.bearerTokenEnvVar = args[++i];
        } else if (arg == QLatin1String("--")) {
            // Everything after "--" belongs to the server: "-- npx server --port 1" gives the
            // command npx with the arguments "server", "--port" and "1". The loop must stop here,
            // or those would be read as options.
            if (i + 1 >= args.size()) {
                return usage();
            }
            section.command = args[i + 1];
            section.args = args.mid(i + 2);
            break;
        } else if (!arg.startsWith(QLatin1Char('-')) && section.url.isEmpty()) {
            section.url = arg;
        } else {
            return usage();
        }
    }
    // Turns down a line with neither a URL nor a command, and one with both.
    if (!section.isUsable()) {
        return usage();
    }
    const QString scenario = qEnvironmentVariable("MCP_CONFORMANCE_SCENARIO");
    // Collected instead of printed at once; they are shown only if the server does not become
    // ready.
    QStringList warnings;
    mcp::Tools tools({section}, QDir::currentPath(), QProcessEnvironment::systemEnvironment(),
                     [&](const QString &warning) { warnings << warning; });
    tools.start();
    // One section went in, so the first client is the one for this server.
    const mcp::Client &client = *tools.clients().front();
    if (client.state() != mcp::Client::State::Ready) {
        printError(warnings.join(QLatin1Char('\n')));
        return 1;
    }
    Json listed = Json::array();
    for (const mcp::ToolInfo &tool : client.tools()) {
        listed.push_back(s(tool.name));
    }
    printLine({{"type", "mcp.tools"}, {"protocol_version", s(client.protocolVersion())}, {"tools", listed}});
    // Calls asked for on the command line take precedence; the scenario only fills an empty list.
    if (calls.isEmpty() && !scenario.isEmpty() && scenario != QLatin1String("initialize")) {
        for (const mcp::ToolInfo &tool : client.tools()) {
            calls.append({tool.name, QString::fromStdString(sampleArguments(tool.inputSchema).dump())});
        }
    }
    int failures = 0;
    for (const Wanted &wanted : calls) {
        // An empty model name means the tool is not among the known ones. Its plain name is passed
        // on then, so the call still gets its result line.
        const QString modelName = tools.modelName(section.name, wanted.tool);
        const mcp::ToolCall call = tools.call(modelName.isEmpty() ? wanted.tool : modelName, wanted.arguments);
        // A call that brought no result fails the command; a tool's own error result does not.
        failures += call.answered ? 0 : 1;
        printLine(
            {{"type", "mcp.call"}, {"tool", s(wanted.tool)}, {"is_error", call.isError}, {"output", s(call.output)}});
    }
    tools.shutdown();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first, so no command or server can be running before a signal would clean it up.
    installSignalHandlers();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    // Removes the command word, so each handler sees only its own options.
    const QString command = args.takeFirst();
    if (command == QLatin1String("exec")) {
        return runExec(args);
    }
    if (command == QLatin1String("debug")) {
        return runDebug(args);
    }
    if (command == QLatin1String("mcp-client")) {
        return runMcpClient(args);
    }
    if (command == QLatin1String("--version")) {
        std::printf("orvane-cli 0.1.0\n");
        return 0;
    }
    return usage();
}
