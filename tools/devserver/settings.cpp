/*
 * Holds the server's settings and overlays a JSON config file on the defaults. The constructor
 * fills in a built-in marketplace, and loadFile then works in a fixed order: parse the file,
 * refuse names it does not know, copy the members that are present, and check the ranges last.
 * Because the checks look at the finished object, they cover values that came from the defaults as
 * well as those from the file. Problems found along the way are thrown as std::runtime_error with
 * a message that names the member or the file.
 */
#include "settings.h"

#include <QFile>
#include <QRegularExpression>

namespace orvane::devserver {

namespace {

// Parsed from the literal each time a Settings is constructed. The parse runs in throwing mode, so
// a syntax slip made while editing the literal fails in the constructor, before a config file is
// read.
Json defaultMarketplace()
{
    return Json::parse(R"([
  {"id": "site-copy", "name": "site-copy",
   "description": "Тексты для сайта: заголовки, описания и призывы к действию.",
   "url": "http://127.0.0.1:8765/mcp",
   "tools": [{"name": "write_copy", "description": "Пишет текст для блока сайта."}]},
  {"id": "site-html", "name": "site-html",
   "description": "Вёрстка страниц сайта из готовых блоков.",
   "url": "http://127.0.0.1:8766/mcp",
   "tools": [{"name": "render_page", "description": "Собирает HTML-страницу из блоков."}]}
])");
}

// Leaves the target untouched when the key is absent, which is how a default survives a file that
// does not mention it. An explicit null counts as a wrong type, not as a request for the default.
template<typename T>
void take(const Json &config, const char *key, T &target)
{
    auto it = config.find(key);
    if (it == config.end())
        return;
    try {
        target = it->get<T>();
    } catch (const Json::exception &) {
        // Rethrown with the key added, so the person editing the file learns which member to
        // correct.
        throw std::runtime_error(std::string("config: wrong type of ") + key);
    }
}

// Chosen over the template for QString targets, since the JSON library is asked for a std::string
// instead. The inner call passes a std::string and therefore lands in the template, not back here.
void take(const Json &config, const char *key, QString &target)
{
    // Seeded with the present value so that an absent key writes the same text back.
    std::string text = str(target);
    take(config, key, text);
    target = qstr(text);
}

} // namespace

// This initializer takes the place of the empty array that the header gives as the member's
// default.
Settings::Settings()
    : marketplace(defaultMarketplace())
{
}

// Members are replaced one by one, so a throw midway leaves the earlier ones already changed;
// after a failure the object holds a mix of old and new values.
void Settings::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read config file " + str(path));
    // With exceptions switched off, malformed or empty text comes back as a discarded value, which
    // the next check turns into the same error as a valid document that is not an object.
    const Json config = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw std::runtime_error("config file is not a JSON object: " + str(path));

    // Must stay in step with the reads below: a name missing here is refused even if it is read
    // further down, and a name listed here without a read would be accepted and ignored. seedDemo
    // has no entry, so the file cannot set it.
    static const char *const known[] = {"host",
                                        "port",
                                        "data",
                                        "public_url",
                                        "access_ttl_seconds",
                                        "refresh_ttl_seconds",
                                        "password_rounds",
                                        "require_email_verification",
                                        "starting_balance_rub",
                                        "price_per_1000_tokens_rub",
                                        "max_body_bytes",
                                        "max_proxy_body_bytes",
                                        "proxy_slow_ms",
                                        "min_reserve_rub",
                                        "idle_timeout_ms",
                                        "max_event_list_bytes",
                                        "login_failures_per_account",
                                        "login_failures_per_address",
                                        "login_failure_window_seconds",
                                        "login_clock_file",
                                        "late_event_grace_seconds",
                                        "busy_timeout_ms",
                                        "model",
                                        "upstream_url",
                                        "upstream_api",
                                        "upstream_api_key_env",
                                        "upstream_model",
                                        "upstream_timeout_ms",
                                        "upstream_stream",
                                        "task_prompts",
                                        "marketplace"};
    for (const auto &[key, value] : config.items()) {
        // Tested before the list of known names, so that this mistake gets advice on where the key
        // belongs instead of the plain "unknown member" message.
        if (key == "upstream_api_key")
            throw std::runtime_error("config: the upstream API key is never read from the file; put it in an "
                                     "environment variable and name that in upstream_api_key_env");
        if (std::find(std::begin(known), std::end(known), key) == std::end(known))
            throw std::runtime_error("config: unknown member " + key);
    }

    take(config, "host", host);
    take(config, "data", dataDir);
    take(config, "public_url", publicUrl);
    take(config, "model", model);
    take(config, "port", port);
    take(config, "access_ttl_seconds", accessTtlSeconds);
    take(config, "refresh_ttl_seconds", refreshTtlSeconds);
    take(config, "password_rounds", passwordRounds);
    take(config, "require_email_verification", requireEmailVerification);
    take(config, "starting_balance_rub", startingBalanceRub);
    take(config, "price_per_1000_tokens_rub", pricePer1000TokensRub);
    take(config, "max_body_bytes", maxBodyBytes);
    take(config, "max_proxy_body_bytes", maxProxyBodyBytes);
    take(config, "proxy_slow_ms", proxySlowMs);
    take(config, "min_reserve_rub", minReserveRub);
    take(config, "idle_timeout_ms", idleTimeoutMs);
    take(config, "max_event_list_bytes", maxEventListBytes);
    take(config, "login_failures_per_account", loginFailuresPerAccount);
    take(config, "login_failures_per_address", loginFailuresPerAddress);
    take(config, "login_failure_window_seconds", loginFailureWindowSeconds);
    take(config, "login_clock_file", loginClockFile);
    take(config, "late_event_grace_seconds", lateEventGraceSeconds);
    take(config, "busy_timeout_ms", busyTimeoutMs);
    take(config, "upstream_url", upstreamUrl);
    take(config, "upstream_api", upstreamApi);
    take(config, "upstream_api_key_env", upstreamApiKeyEnv);
    take(config, "upstream_model", upstreamModel);
    take(config, "upstream_timeout_ms", upstreamTimeoutMs);
    take(config, "upstream_stream", upstreamStream);
    // The object replaces the previous prompts as a whole; nothing is merged. Its type is checked
    // by hand because a Json member would accept any value.
    if (config.contains("task_prompts")) {
        if (!config["task_prompts"].is_object())
            throw std::runtime_error("config: task_prompts must be an object");
        taskPrompts = config["task_prompts"];
    }
    // A list in the file replaces the built-in entries entirely, so an empty list leaves the
    // marketplace empty.
    if (config.contains("marketplace")) {
        if (!config["marketplace"].is_array())
            throw std::runtime_error("config: marketplace must be a list");
        marketplace = config["marketplace"];
    }
    // The floor equals the default, so the file can raise the number of rounds but not lower it.
    if (passwordRounds < 100000)
        throw std::runtime_error("config: password_rounds must be at least 100000");
    if (accessTtlSeconds < 1 || refreshTtlSeconds < 1)
        throw std::runtime_error("config: token lifetimes must be positive");
    // Zero is allowed for the reserve, the grace period and the busy timeout, while the event list
    // needs at least one byte.
    if (minReserveRub < 0 || maxEventListBytes < 1 || lateEventGraceSeconds < 0 || busyTimeoutMs < 0)
        throw std::runtime_error("config: limits must not be negative");
    if (idleTimeoutMs < 1 || loginFailuresPerAccount < 1 || loginFailuresPerAddress < 1
        || loginFailureWindowSeconds < 1)
        throw std::runtime_error("config: timeouts and login limits must be positive");
    // The comparison is exact, so "Responses" with a capital letter is refused.
    if (upstreamApi != QLatin1String("responses") && upstreamApi != QLatin1String("chat_completions"))
        throw std::runtime_error("config: upstream_api must be \"responses\" or \"chat_completions\"");
    if (upstreamTimeoutMs < 1)
        throw std::runtime_error("config: upstream_timeout_ms must be positive");
    // A name such as MODEL_KEY passes, while a value that contains a dash or starts with a digit
    // is refused, which catches many keys pasted in place of the variable's name. An empty value
    // skips the check because it means that no key is sent.
    static const QRegularExpression variableName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!upstreamApiKeyEnv.isEmpty() && !variableName.match(upstreamApiKeyEnv).hasMatch())
        throw std::runtime_error("config: upstream_api_key_env must be the name of an environment variable");
}

} // namespace orvane::devserver
