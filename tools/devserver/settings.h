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
    QString model = QStringLiteral("orvane");
    Json taskPrompts = Json::object();
    Json marketplace = Json::array();
    bool seedDemo = false;

    Settings();

    // Reads the members that the file sets; unknown members are refused so typos do not pass silently.
    void loadFile(const QString &path);
};

} // namespace orvane::devserver
