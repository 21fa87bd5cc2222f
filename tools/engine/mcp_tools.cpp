/*
 * Runs the configured MCP servers side by side and routes the model's tool calls to them. start()
 * makes a Client for each enabled, usable section, waits for them to settle, then enters each
 * ready server's tools under one model name in both m_routes and m_declarations. call() looks that
 * name up, sends the server's own tool name and turns the result or failure into text. Routes
 * point into m_clients and m_servers, so neither vector may change once start() has filled the
 * routes. Before start() there are no routes and every call is an unknown tool.
 */
#include "mcp_tools.h"

#include "mcp_protocol.h"

#include <QSet>

#include <algorithm>

namespace orvane::engine::mcp {

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

} // namespace

Tools::Tools(std::vector<McpServerSection> servers, QString projectFolder, QProcessEnvironment engineEnvironment,
             std::function<void(const QString &)> warn)
    : m_servers(std::move(servers))
    , m_projectFolder(std::move(projectFolder))
    , m_engineEnvironment(std::move(engineEnvironment))
    , m_warn(std::move(warn))
{
}

// Also covers a run that never called shutdown() itself; after an explicit call, close() simply
// reaches each client again.
Tools::~Tools()
{
    shutdown();
}

// Builds the environment from nothing instead of trimming a copy, so a variable outside the list
// reaches a server only through its env table.
QProcessEnvironment Tools::serverEnvironment(const McpServerSection &server,
                                             const QProcessEnvironment &engineEnvironment)
{
    // What a program needs to find itself and its files; nothing that could carry a credential.
    static const QStringList passed{
        QStringLiteral("HOME"),         QStringLiteral("LOGNAME"),      QStringLiteral("USER"),
        QStringLiteral("USERNAME"),     QStringLiteral("PATH"),         QStringLiteral("Path"),
        QStringLiteral("PATHEXT"),      QStringLiteral("SHELL"),        QStringLiteral("LANG"),
        QStringLiteral("LC_ALL"),       QStringLiteral("LC_CTYPE"),     QStringLiteral("TERM"),
        QStringLiteral("TMPDIR"),       QStringLiteral("TEMP"),         QStringLiteral("TMP"),
        QStringLiteral("TZ"),           QStringLiteral("SYSTEMROOT"),   QStringLiteral("SystemRoot"),
        QStringLiteral("WINDIR"),       QStringLiteral("windir"),       QStringLiteral("COMSPEC"),
        QStringLiteral("ComSpec"),      QStringLiteral("USERPROFILE"),  QStringLiteral("APPDATA"),
        QStringLiteral("LOCALAPPDATA"), QStringLiteral("PROGRAMDATA"),  QStringLiteral("ProgramData"),
        QStringLiteral("PROGRAMFILES"), QStringLiteral("ProgramFiles"), QStringLiteral("NO_COLOR"),
    };
    QProcessEnvironment environment;
    for (const QString &name : passed) {
        // Without this check an unset variable would arrive as one that is set but empty.
        if (engineEnvironment.contains(name)) {
            environment.insert(name, engineEnvironment.value(name));
        }
    }
    // Comes last so that the section's own values win, for example a PATH of its own.
    for (const auto &[name, value] : server.env) {
        environment.insert(name, value);
    }
    return environment;
}

// Works in three steps: launch all clients, wait for them together, then register tools. It
// appends to the members without clearing them, so it is meant to run once per object.
void Tools::start()
{
    int longest = 0;
    for (const McpServerSection &server : m_servers) {
        if (!server.enabled) {
            continue; // switched off in config.toml: never started
        }
        if (!server.isUsable()) {
            m_warn(QStringLiteral("MCP server `%1` is skipped: its section must name either a command or a url")
                       .arg(server.name));
            continue;
        }
        std::unique_ptr<Transport> transport;
        if (server.isHttp()) {
            // The config names a variable, and the token is read from the engine's environment. An
            // empty token does not stop the start here; it only adds a hint to the message if the
            // server fails.
            const QString token = server.bearerTokenEnvVar.isEmpty()
                ? QString()
                : m_engineEnvironment.value(server.bearerTokenEnvVar).trimmed();
            transport = std::make_unique<HttpTransport>(server.url.trimmed(), token);
        } else {
            transport = std::make_unique<StdioTransport>(server.command.trimmed(), server.args, m_projectFolder,
                                                         serverEnvironment(server, m_engineEnvironment));
        }
        auto client = std::make_unique<Client>(server.name, std::move(transport), m_projectFolder);
        client->start(server.startupTimeoutMs);
        // The clients start in parallel, so the longest timeout bounds the wait, not the sum:
        // 10000 and 30000 ms give a deadline of 32000 ms.
        longest = std::max(longest, server.startupTimeoutMs);
        // Grows in step with m_clients, so index i names the same server in both. Skipped sections
        // are in neither, which is why an index into m_servers would not do. The pointer stays
        // valid because m_servers is not resized.
        m_clientSections.push_back(&server);
        m_clients.push_back(std::move(client));
    }
    // With no clients the condition below holds at once, so a run without servers doesn't wait.
    std::vector<Client *> clients;
    for (const auto &client : m_clients) {
        clients.push_back(client.get());
    }
    // Each client keeps its own time; the deadline here only guards against a stuck one.
    waitUntil([&] { return std::all_of(clients.begin(), clients.end(), [](Client *c) { return c->settled(); }); },
              clients, QDeadlineTimer(longest + 2000));

    // One set serves all servers: sections "a.b" and "a_b" that both offer "run" sanitize to the
    // same name, and the later one gets a hash suffix.
    QSet<QString> taken{QStringLiteral("shell")};
    for (std::size_t i = 0; i < m_clients.size(); ++i) {
        Client &client = *m_clients[i];
        const McpServerSection &section = *m_clientSections[i];
        if (client.state() != Client::State::Ready) {
            // A client still in Starting when the deadline passed has no failure text of its own,
            // so it gets a general one.
            QString reason = client.state() == Client::State::Failed ? client.failure()
                                                                     : QStringLiteral("it did not finish starting");
            // Repeats the trimming done when the token was read, so a variable holding only blanks
            // gets the hint as well.
            if (section.isHttp() && !section.bearerTokenEnvVar.isEmpty()
                && m_engineEnvironment.value(section.bearerTokenEnvVar).trimmed().isEmpty()) {
                reason += QStringLiteral(" (the variable %1 is not set)").arg(section.bearerTokenEnvVar);
            }
            m_warn(QStringLiteral("MCP server `%1` failed to start; the run goes on without it: %2")
                       .arg(section.name, reason));
            // Ends the session now instead of at the end of the run. The client stays in
            // m_clients, which keeps the indexes paired.
            client.close();
            continue;
        }
        for (const ToolInfo &tool : client.tools()) {
            const QString modelName = modelToolName(section.name, tool.name, taken);
            // The server's own tool name is stored because sanitizing and shortening can't be
            // undone from the model name.
            m_routes.insert(modelName, Route{&client, &section, tool.name});
            // Tools appear in the order of the sections, then in the order the server listed them.
            // Strict is off because strict mode takes only a subset of JSON Schema, and these
            // schemas come from the servers.
            m_declarations.push_back({{"type", "function"},
                                      {"name", s(modelName)},
                                      {"description", s(tool.description)},
                                      {"parameters", parametersSchema(tool.inputSchema)},
                                      {"strict", false}});
        }
    }
}

Json Tools::declarations() const
{
    return m_declarations;
}

// Searches all routes by the original names, since the model name may carry a hash or counter that
// can't be worked out from this pair alone.
QString Tools::modelName(const QString &server, const QString &tool) const
{
    for (auto it = m_routes.constBegin(); it != m_routes.constEnd(); ++it) {
        if (it->section->name == server && it->tool == tool) {
            return it.key();
        }
    }
    return {};
}

// An unknown name comes back unchanged with an empty server, so the caller still has something to
// show.
std::pair<QString, QString> Tools::target(const QString &modelName) const
{
    const auto route = m_routes.constFind(modelName);
    if (route == m_routes.constEnd()) {
        return {QString(), modelName};
    }
    return {route->section->name, route->tool};
}

// Failures come back as ToolCall values whose output the model reads. `answered` tells them apart:
// it stays false for an unknown tool, bad arguments or a CallError, and is true once the server
// sent a result, even an error result.
ToolCall Tools::call(const QString &modelName, const QString &argumentText)
{
    const auto route = m_routes.constFind(modelName);
    if (route == m_routes.constEnd()) {
        return {QString(), modelName, QStringLiteral("error: unknown tool `%1`").arg(modelName), true};
    }
    ToolCall call{route->section->name, route->tool, QString(), false};
    const auto arguments = callArguments(argumentText);
    // Stops before the server is contacted.
    if (!arguments) {
        call.output = QStringLiteral("error: the arguments of `%1` must be a JSON object").arg(modelName);
        call.isError = true;
        return call;
    }
    try {
        const Json result = route->client->callTool(route->tool, *arguments, route->section->toolTimeoutMs);
        const QString text = resultText(result);
        const auto isError = result.find("isError");
        // A missing or non-boolean isError counts as success.
        call.isError = isError != result.end() && isError->is_boolean() && isError->get<bool>();
        call.answered = true;
        // The Responses wire format has no error flag on a call's output, so the text says it.
        call.output = call.isError
            ? QStringLiteral("error: ") + (text.isEmpty() ? QStringLiteral("the tool failed") : text)
            : text;
    } catch (const CallError &error) {
        call.isError = true;
        call.output = QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
    return call;
}

void Tools::shutdown()
{
    // Every stdio server sees the end of its input at once, then each is waited for in turn.
    for (const auto &client : m_clients) {
        // Clients that start() already closed are passed over here.
        if (client->state() != Client::State::Closed) {
            client->transport()->closeInput();
        }
    }
    // Reaches every client, including those closed earlier, so Client::close() has to tolerate a
    // repeated call.
    for (const auto &client : m_clients) {
        client->close();
    }
}

} // namespace orvane::engine::mcp
