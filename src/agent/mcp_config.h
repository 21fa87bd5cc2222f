#pragma once

// MCP servers as the engine sees them: section names in config.toml, the
// section text, and the environment variables that carry HTTP servers'
// bearer tokens (tokens never go into the file).

#include "core/records.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvane {

// Trimmed name, white-space runs to one "-", every other character outside
// [A-Za-z0-9_.-] to "-" (one for one), trimmed again.
[[nodiscard]] QString sanitizeMcpName(const QString &name);

// The first of `sanitized`, `sanitized-2`, `sanitized-3`, ... not yet in
// `used` (case-sensitive); it is then added to `used`. An empty name stays
// empty and is not recorded.
[[nodiscard]] QString uniqueMcpName(const QString &sanitized, QSet<QString> &used);

// A bare TOML key for names of [A-Za-z0-9_-]+, else a JSON string literal
// (so that a "." does not split the key).
[[nodiscard]] QString tomlKey(const QString &name);

// True for ^[A-Za-z_][A-Za-z0-9_]*$.
[[nodiscard]] bool isEnvName(const QString &text);

// A text as a JSON string literal (double quotes, JSON escapes, DEL as
// \u007f); also a valid TOML basic string.
[[nodiscard]] QString jsonStringLiteral(const QString &text);

// Name of the variable that carries the server's bearer token, or empty:
// its own valid `bearerTokenEnvVar`; else, when it has a token, a name derived
// from its section name ("github-2" -> "ORVANE_MCP_GITHUB_2_TOKEN").
[[nodiscard]] QString mcpBearerTokenEnvVar(const QString &sectionName, const McpServerConfig &server);

// A usable server with the names one run gives it.
struct NamedMcpServer {
    McpServerConfig server;
    QString sectionName; // empty: the server gets no section and no token variable
    QString tokenEnvVar; // empty: none (always empty for stdio servers)
};

// The usable servers in their order, named with a fresh set of used names.
// Every consumer (config sections, environment, prompt guidance) goes through
// this so that one run's names always agree.
[[nodiscard]] std::vector<NamedMcpServer> namedUsableMcpServers(const QList<McpServerConfig> &servers);

// Appends the [mcp_servers.<key>] sections of the usable servers, each
// ending with an empty line.
void appendMcpServers(QStringList &lines, const QList<McpServerConfig> &servers);

// The token value for a server's variable: its trimmed bearerToken, else the
// trimmed value of the same variable in the application's environment, else
// none.
[[nodiscard]] std::optional<QString> mcpTokenValue(const McpServerConfig &server, const QString &envVar,
                                                   const QMap<QString, QString> &appEnvironment);

} // namespace orvane
