#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace orvane::engine {

struct McpServerSection {
    QString name;
    QString command; // stdio servers
    QStringList args;
    QString url; // http servers
    QString bearerTokenEnvVar;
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
