#pragma once

// The MCP servers of one run: started together from config.toml, their tools
// offered to the model under names that cannot collide, each call routed to
// its server, everything stopped at the end.

#include "core/json_value.h"
#include "engine_config.h"
#include "mcp_client.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvane::engine::mcp {

struct ToolCall {
    QString server;
    QString tool;
    QString output; // the text the model reads (and the transcript shows)
    bool isError = false;
    bool answered = false; // the server sent a result (an error result included)
};

class Tools
{
public:
    // `warn` receives one line per server that is left out.
    Tools(std::vector<McpServerSection> servers, QString projectFolder, QProcessEnvironment engineEnvironment,
          std::function<void(const QString &)> warn);
    ~Tools();
    Tools(const Tools &) = delete;
    Tools &operator=(const Tools &) = delete;

    // Starts every usable server at once and waits until each is ready or left out.
    void start();
    // The function declarations of the servers' tools, in the Responses wire format.
    [[nodiscard]] Json declarations() const;
    [[nodiscard]] bool offers(const QString &modelName) const { return m_routes.contains(modelName); }
    // The name the model calls a server's tool by; empty when the server offers no such tool.
    [[nodiscard]] QString modelName(const QString &server, const QString &tool) const;
    // The server and the tool's own name behind a name the model calls.
    [[nodiscard]] std::pair<QString, QString> target(const QString &modelName) const;
    // Runs the model's call on its server. Never throws: a failure is an error result.
    [[nodiscard]] ToolCall call(const QString &modelName, const QString &argumentText);
    // Stops every server.
    void shutdown();

    [[nodiscard]] const std::vector<std::unique_ptr<Client>> &clients() const { return m_clients; }

    // The environment a stdio server starts with: a few harmless variables of
    // the engine's own (never its model key or another server's token), then
    // the server's env table.
    [[nodiscard]] static QProcessEnvironment serverEnvironment(const McpServerSection &server,
                                                               const QProcessEnvironment &engineEnvironment);

private:
    struct Route {
        Client *client = nullptr;
        const McpServerSection *section = nullptr;
        QString tool;
    };

    std::vector<McpServerSection> m_servers;
    QString m_projectFolder;
    QProcessEnvironment m_engineEnvironment;
    std::function<void(const QString &)> m_warn;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<const McpServerSection *> m_clientSections;
    QHash<QString, Route> m_routes;
    Json m_declarations = Json::array();
};

} // namespace orvane::engine::mcp
