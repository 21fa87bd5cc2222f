#pragma once

#include "common.h"

#include <QString>

namespace orvane::devserver {

// Everything the server can be told through --config (a JSON file) or flags.
struct Settings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;
    QString dataDir = QStringLiteral(".orvane-devserver");
    // Origin the proxy URL handed to engines starts with; empty means http://<host>:<port>.
    QString publicUrl;
    qint64 accessTtlSeconds = 15 * 60;
    qint64 refreshTtlSeconds = 30 * 24 * 3600;
    int passwordRounds = 100000;
    bool requireEmailVerification = false;
    qint64 startingBalanceRub = 100000;
    qint64 pricePer1000TokensRub = 20;
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 maxProxyBodyBytes = 8 * 1024 * 1024;
    int proxySlowMs = 3000;
    // The smallest reserve a client may ask for: a read-only run's. The admin may enqueue any reserve.
    qint64 minReserveRub = 1500;
    // A connection that has not sent a complete request this long after it opened, after its last answer or
    // after the first byte of its next request is closed.
    int idleTimeoutMs = 10000;
    // An event list answer holds the newest events up to this many bytes of payload.
    qint64 maxEventListBytes = 4 * 1024 * 1024;
    // Failed logins within the window, per e-mail and per client address, before 429.
    int loginFailuresPerAccount = 10;
    int loginFailuresPerAddress = 50;
    qint64 loginFailureWindowSeconds = 15 * 60;
    // For tests: the login limiter reads its time (milliseconds) from this file instead of the system clock, so a
    // test moves time by writing it rather than by waiting out the window. Empty: the system clock.
    QString loginClockFile;
    // Events that arrive this long after their run finished are still kept: the client uploads them without
    // waiting, and its closing event follows the completion.
    qint64 lateEventGraceSeconds = 60;
    // How long a statement waits for a lock held by another process before the answer is 503.
    int busyTimeoutMs = 500;
    QString model = QStringLiteral("orvane");
    // A real model behind the proxy: empty means the scripted model. The base URL of an OpenAI-compatible server
    // ("http://127.0.0.1:11434/v1"); the endpoint path is added unless the URL already ends in it.
    QString upstreamUrl;
    // "responses" (the engine's own wire, forwarded as is) or "chat_completions" (translated both ways).
    QString upstreamApi = QStringLiteral("responses");
    // The name of the environment variable that holds the upstream's API key; empty sends no key. The key itself
    // never comes from the config file.
    QString upstreamApiKeyEnv;
    // The model asked upstream; empty keeps the one the engine asks for.
    QString upstreamModel;
    // One upstream exchange, from connecting to the last byte; under the engine's own two minutes, so the engine
    // hears why.
    int upstreamTimeoutMs = 100000;
    // Ask the upstream for a streamed answer (read whole here, then answered at once).
    bool upstreamStream = false;
    Json taskPrompts = Json::object();
    Json marketplace = Json::array();
    bool seedDemo = false;

    Settings();

    // Reads the members that the file sets; unknown members are refused so typos do not pass silently.
    void loadFile(const QString &path);
};

} // namespace orvane::devserver
