#include "agent/mcp_config.h"

#include "agent/engine_contract.h"

#include <QRegularExpression>

namespace orvane {

// --- McpServerConfig / McpMarketplaceServer derived values -----------------

bool McpServerConfig::isHttp() const
{
    return transport == u"http";
}

// A transport other than exactly "http" is judged by its command, so a server marked "HTTP" that
// has only a URL is not usable.
bool McpServerConfig::isUsable() const
{
    if (!enabled || name.trimmed().isEmpty()) {
        return false;
    }
    return isHttp() ? !url.trimmed().isEmpty() : !command.trimmed().isEmpty();
}

QString McpServerConfig::targetLabel() const
{
    if (isHttp()) {
        return url.trimmed();
    }
    QStringList parts;
    const QString cmd = command.trimmed();
    if (!cmd.isEmpty()) {
        parts << cmd;
    }
    // Blank arguments are left out and nothing is quoted, so the label cannot be split back into
    // arguments: "a b" as one argument looks like two.
    for (const QString &arg : args) {
        const QString trimmed = arg.trimmed();
        if (!trimmed.isEmpty()) {
            parts << trimmed;
        }
    }
    return parts.join(u' ');
}

// Sets the name of a token variable but no token, so the value is left to the environment lookup
// in mcpTokenValue().
McpServerConfig McpMarketplaceServer::toConfig() const
{
    McpServerConfig config;
    config.id = QStringLiteral("marketplace:") + id;
    config.name = id;
    config.transport = QStringLiteral("http");
    config.enabled = true;
    config.url = url;
    config.bearerTokenEnvVar = engine::kProxyTokenVar.toString();
    return config;
}

// --- naming ------------------------------------------------------------------

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// A run of spaces gives one dash, but other characters are replaced singly: "My  server (v2)"
// becomes "My-server--v2-". A name made only of non-ASCII letters becomes a row of dashes, not an
// empty name, and still gets a section.
QString sanitizeMcpName(const QString &name)
{
    const QString trimmed = name.trimmed();
    QString out;
    out.reserve(trimmed.size());
    bool inSpace = false;
    for (const QChar c : trimmed) {
        if (c.isSpace()) {
            if (!inSpace) {
                out += u'-';
            }
            inSpace = true;
            continue;
        }
        inSpace = false;
        const bool allowed = isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'.' || c == u'-';
        out += allowed ? c : QChar(u'-');
    }
    return out.trimmed();
}

QString uniqueMcpName(const QString &sanitized, QSet<QString> &used)
{
    if (sanitized.isEmpty()) {
        return {};
    }
    QString candidate = sanitized;
    // Counting starts at 2 because the plain name stands for the first. A suffixed name can itself
    // be taken: "a", "a", "a-2" become "a", "a-2", "a-2-2".
    for (int n = 2; used.contains(candidate); ++n) {
        candidate = sanitized + u'-' + QString::number(n);
    }
    used.insert(candidate);
    return candidate;
}

QString tomlKey(const QString &name)
{
    bool bare = !name.isEmpty();
    for (const QChar c : name) {
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'-')) {
            bare = false;
            break;
        }
    }
    return bare ? name : jsonStringLiteral(name);
}

bool isEnvName(const QString &text)
{
    // The empty test has to come first, because front() needs at least one character.
    if (text.isEmpty() || !(isAsciiLetter(text.front()) || text.front() == u'_')) {
        return false;
    }
    for (const QChar c : text) {
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == u'_')) {
            return false;
        }
    }
    return true;
}

QString jsonStringLiteral(const QString &text)
{
    // QString holds valid UTF-16 apart from lone surrogates, which toStdString
    // turns into replacement characters, so dump() cannot meet bad UTF-8.
    QString literal =
        QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace));
    // JSON leaves DEL as it is; TOML takes it only escaped, and a raw one made
    // config.toml unreadable, so that every run failed.
    literal.replace(QChar(0x7F), QStringLiteral("\\u007f"));
    return literal;
}

// An own variable name that is not a valid environment name is ignored, and the derived name is
// used only when the server has a token.
QString mcpBearerTokenEnvVar(const QString &sectionName, const McpServerConfig &server)
{
    const QString own = server.bearerTokenEnvVar.trimmed();
    if (!own.isEmpty() && isEnvName(own)) {
        return own;
    }
    if (server.bearerToken.trimmed().isEmpty()) {
        return {};
    }
    const QString upper = sectionName.toUpper();
    QString derived;
    derived.reserve(upper.size());
    for (const QChar c : upper) {
        const bool keep = (c >= u'A' && c <= u'Z') || isAsciiDigit(c);
        const QChar out = keep ? c : QChar(u'_');
        // Skipping repeated underscores leaves at most one at each end, which is why removing a
        // single character there is enough. "my.api--x" becomes "MY_API_X", while "---" shrinks to
        // "_", then to nothing, and gives no variable.
        if (out == u'_' && derived.endsWith(u'_')) {
            continue; // collapse runs
        }
        derived += out;
    }
    if (derived.startsWith(u'_')) {
        derived.remove(0, 1);
    }
    if (derived.endsWith(u'_')) {
        derived.chop(1);
    }
    if (derived.isEmpty()) {
        return {};
    }
    return QStringLiteral("ORVANE_MCP_") + derived + QStringLiteral("_TOKEN");
}

std::vector<NamedMcpServer> namedUsableMcpServers(const QList<McpServerConfig> &servers)
{
    std::vector<NamedMcpServer> named;
    QSet<QString> used;
    for (const McpServerConfig &server : servers) {
        // Unusable servers are skipped before naming, so a disabled "files" does not push an
        // enabled "files" to "files-2".
        if (!server.isUsable()) {
            continue;
        }
        NamedMcpServer entry{server, uniqueMcpName(sanitizeMcpName(server.name), used), {}};
        if (!entry.sectionName.isEmpty() && server.isHttp()) {
            entry.tokenEnvVar = mcpBearerTokenEnvVar(entry.sectionName, server);
        }
        named.push_back(std::move(entry));
    }
    return named;
}

// Names and values go through tomlKey() and jsonStringLiteral(), so quotes, backslashes or line
// breaks in a setting cannot break out of their place in the file.
void appendMcpServers(QStringList &lines, const QList<McpServerConfig> &servers)
{
    for (const NamedMcpServer &entry : namedUsableMcpServers(servers)) {
        if (entry.sectionName.isEmpty()) {
            continue;
        }
        const McpServerConfig &server = entry.server;
        const QString key = tomlKey(entry.sectionName);
        lines << QStringLiteral("[mcp_servers.") + key + u']';
        if (server.isHttp()) {
            lines << QStringLiteral("url = ") + jsonStringLiteral(server.url.trimmed());
            if (!entry.tokenEnvVar.isEmpty()) {
                lines << QStringLiteral("bearer_token_env_var = ") + jsonStringLiteral(entry.tokenEnvVar);
            }
        } else {
            lines << QStringLiteral("command = ") + jsonStringLiteral(server.command.trimmed());
            QStringList args;
            for (const QString &arg : server.args) {
                const QString trimmed = arg.trimmed();
                if (!trimmed.isEmpty()) {
                    args << jsonStringLiteral(trimmed);
                }
            }
            if (!args.isEmpty()) {
                lines << QStringLiteral("args = [") + args.join(u',') + u']';
            }
            // The env table has to come after command and args: in TOML, a key belongs to the last
            // header above it, so a later "args" would land in the environment table. Entries
            // whose names are not valid variable names are left out.
            if (!server.env.empty()) {
                lines << QString();
                lines << QStringLiteral("[mcp_servers.") + key + QStringLiteral(".env]");
                for (const auto &[name, value] : server.env) {
                    if (isEnvName(name)) {
                        lines << name + QStringLiteral(" = ") + jsonStringLiteral(value);
                    }
                }
            }
        }
        lines << QString();
    }
}

// White space alone counts as no token in either source: a blank bearerToken falls through to the
// environment, and a blank variable gives no value, not an empty token.
std::optional<QString> mcpTokenValue(const McpServerConfig &server, const QString &envVar,
                                     const QMap<QString, QString> &appEnvironment)
{
    const QString own = server.bearerToken.trimmed();
    if (!own.isEmpty()) {
        return own;
    }
    const auto it = appEnvironment.constFind(envVar);
    if (it != appEnvironment.constEnd()) {
        const QString inherited = it.value().trimmed();
        if (!inherited.isEmpty()) {
            return inherited;
        }
    }
    return std::nullopt;
}

} // namespace orvane
