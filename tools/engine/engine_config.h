#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvane::engine {

struct McpServerSection {
    QString name;
    QString command; // stdio servers
    QStringList args;
    QList<QPair<QString, QString>> env; // the [mcp_servers.<name>.env] table, in its order
    QString url;                        // http servers
    QString bearerTokenEnvVar;
    bool enabled = true;
    // How long the server may take to start and list its tools (a server started through npx may
    // fetch itself first), and to answer one tool call.
    int startupTimeoutMs = 30000;
    int toolTimeoutMs = 60000;

    [[nodiscard]] bool isHttp() const { return !url.trimmed().isEmpty(); }
    // A section the engine can start: switched on, with a command or a URL (not both).
    [[nodiscard]] bool isUsable() const
    {
        return enabled && !name.isEmpty() && (command.trimmed().isEmpty() != url.trimmed().isEmpty());
    }
};

// What the engine takes from config.toml in its home, after the --config
// overrides of the command line.
struct EngineConfig {
    QString model;
    QString providerId;
    QString providerName;
    QString baseUrl;
    QString envKey;
    QString wireApi;
    QString approvalPolicy = QStringLiteral("never");
    QString sandboxMode = QStringLiteral("read-only");
    bool networkAccess = false;
    std::vector<McpServerSection> mcpServers;

    [[nodiscard]] bool isReadOnly() const { return sandboxMode == QLatin1String("read-only"); }
};

// Reads <home>/config.toml and applies the "key=value" overrides (dotted keys,
// TOML values; a value that is not valid TOML counts as a plain string).
// Throws std::runtime_error with an English message on a missing or broken
// file or a missing model provider.
[[nodiscard]] EngineConfig loadEngineConfig(const QString &home, const QStringList &overrides);

} // namespace orvane::engine
