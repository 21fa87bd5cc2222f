/*
 * Builds the engine's configuration from config.toml in the home directory, with key=value
 * overrides merged into the parsed tree before any setting is read. Defaults and checks therefore
 * apply to the merged result, and an override can supply a value that the file lacks. Problems
 * with the file, an override, the model or its provider throw std::runtime_error, while optional
 * settings of an unsuitable type mostly fall back or are skipped.
 */
#include "engine_config.h"

#include <QDir>
#include <QFile>

#include <toml++/toml.h>

#include <stdexcept>
#include <string>

namespace orvane::engine {
namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A value that is not a TOML string counts as missing: model = 5 yields the fallback. An empty
// string is present and is returned as it is.
QString stringAt(const toml::table &table, std::string_view key, const QString &fallback = {})
{
    if (const auto value = table[key].value<std::string>()) {
        return qs(*value);
    }
    return fallback;
}

// A duration in seconds (integer or fractional) as milliseconds; the fallback
// for a missing, negative or absurd value.
int secondsAt(const toml::table &table, std::string_view key, int fallbackMs)
{
    const auto seconds = table[key].value<double>();
    // Written as !(x > 0) so that NaN, which TOML allows, is refused along with zero and
    // negatives.
    if (!seconds || !(*seconds > 0) || *seconds > 24 * 3600) {
        return fallbackMs;
    }
    // The one-day cap keeps the product at 86400000 or less, which fits an int. 2.5 becomes 2500;
    // fractions of a millisecond are dropped.
    return int(*seconds * 1000);
}

void applyOverride(toml::table &root, const QString &override)
{
    // Splits at the first '=', so the value may contain more of them.
    const auto eq = override.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        throw std::runtime_error("invalid --config override (expected key=value): " + override.toStdString());
    }
    // Dots always separate levels and quotes mean nothing here, so a key that itself contains a
    // dot cannot be reached by an override.
    const QStringList path = override.left(eq).trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const std::string rawValue = override.mid(eq + 1).trimmed().toStdString();
    if (path.isEmpty()) {
        throw std::runtime_error("invalid --config override: empty key");
    }

    toml::table holder;
    try {
        // The value is read as TOML first to keep its type: true becomes a boolean, 20 an integer.
        // Text that does not parse, such as a bare word or nothing at all, is taken as a plain
        // string. A string that looks like a number needs its quotes, or stringAt will not see it.
        holder = toml::parse("v = " + rawValue);
    } catch (const toml::parse_error &) {
        holder = toml::table{};
        holder.insert("v", rawValue);
    }

    toml::table *table = &root;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const std::string key = path[i].toStdString();
        auto *child = table->get_as<toml::table>(key);
        // A missing level, or one that holds something other than a table, is replaced by an empty
        // table so that the walk can go on.
        if (!child) {
            table->insert_or_assign(key, toml::table{});
            child = table->get_as<toml::table>(key);
        }
        table = child;
    }
    if (auto *node = holder.get("v")) {
        table->insert_or_assign(path.last().toStdString(), *node);
    }
}

} // namespace

EngineConfig loadEngineConfig(const QString &home, const QStringList &overrides)
{
    const QString path = QDir(home).filePath(QStringLiteral("config.toml"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read config.toml in the engine home: " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();

    toml::table root;
    try {
        root = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const toml::parse_error &error) {
        throw std::runtime_error(std::string("config.toml is not valid TOML: ") + std::string(error.description()));
    }
    // Applied in order, so for the same key the later override wins.
    for (const QString &override : overrides) {
        applyOverride(root, override);
    }

    EngineConfig config;
    config.model = stringAt(root, "model");
    config.providerId = stringAt(root, "model_provider");
    // The member's own initial value serves as the fallback and survives when the key is absent.
    config.approvalPolicy = stringAt(root, "approval_policy", config.approvalPolicy);
    config.sandboxMode = stringAt(root, "sandbox_mode", config.sandboxMode);
    // Looking up a key in a missing table gives an empty view in toml++, so an absent section also
    // ends as false.
    config.networkAccess = root["sandbox_workspace_write"]["network_access"].value_or(false);

    if (config.model.trimmed().isEmpty()) {
        throw std::runtime_error("config.toml names no model");
    }
    if (config.providerId.trimmed().isEmpty()) {
        throw std::runtime_error("config.toml names no model_provider");
    }
    // The id is looked up whole and untrimmed; trimming serves only the emptiness check above.
    const auto *provider = root["model_providers"][config.providerId.toStdString()].as_table();
    if (!provider) {
        throw std::runtime_error("model provider is not configured: " + config.providerId.toStdString());
    }
    config.providerName = stringAt(*provider, "name", config.providerId);
    config.baseUrl = stringAt(*provider, "base_url");
    config.envKey = stringAt(*provider, "env_key");
    config.wireApi = stringAt(*provider, "wire_api", QStringLiteral("responses"));
    if (config.baseUrl.trimmed().isEmpty()) {
        throw std::runtime_error("model provider has no base_url: " + config.providerId.toStdString());
    }
    if (config.wireApi != QLatin1String("responses")) {
        throw std::runtime_error("unsupported wire_api: " + config.wireApi.toStdString());
    }

    if (const auto *servers = root["mcp_servers"].as_table()) {
        // toml::table iterates in key order, so the servers come out sorted by name, not in file
        // order.
        for (const auto &[key, node] : *servers) {
            const auto *section = node.as_table();
            if (!section) {
                continue;
            }
            McpServerSection server;
            server.name = qs(key.str());
            server.command = stringAt(*section, "command");
            server.url = stringAt(*section, "url");
            server.bearerTokenEnvVar = stringAt(*section, "bearer_token_env_var");
            // A disabled server still joins the list, with the flag cleared.
            server.enabled = (*section)["enabled"].value_or(true);
            server.startupTimeoutMs = secondsAt(*section, "startup_timeout_sec", server.startupTimeoutMs);
            server.toolTimeoutMs = secondsAt(*section, "tool_timeout_sec", server.toolTimeoutMs);
            if (const auto *env = (*section)["env"].as_table()) {
                for (const auto &[name, value] : *env) {
                    // Only strings are taken, with no conversion: PORT = "8080" is kept and PORT =
                    // 8080 is skipped.
                    if (const auto text = value.value<std::string>()) {
                        server.env.append({qs(name.str()), qs(*text)});
                    }
                }
            }
            if (const auto *args = (*section)["args"].as_array()) {
                for (const auto &arg : *args) {
                    // The same rule holds for arguments: ["-p", 8080] yields just "-p". Those kept
                    // stay in file order.
                    if (const auto text = arg.value<std::string>()) {
                        server.args << qs(*text);
                    }
                }
            }
            config.mcpServers.push_back(server);
        }
    }
    return config;
}

} // namespace orvane::engine
