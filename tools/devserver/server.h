#pragma once

#include "auth.h"
#include "common.h"
#include "database.h"
#include "settings.h"
#include "store.h"
#include "wallet.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QThreadPool>

#include <functional>

namespace orvane::devserver {

struct Reply {
    int status = 200;
    Json body;
    bool empty = false;
    // Sent as Retry-After when positive.
    int retryAfterSeconds = 0;
    // An answer that needs slow, self-contained work first (a password hash): `work` runs on a pool thread and
    // `finish` turns its result into the answer back on the serving thread.
    std::function<QByteArray()> work;
    std::function<Reply(const QByteArray &)> finish;
};

// The backend: the REST API under /api/v1 and the model proxy under /proxy/v1. Everything but password hashing
// runs on one event loop, so handlers never overlap and each database transaction is atomic for the server.
// Connections come through a RequestGate, which holds each request to the size and time limits before Qt
// HttpServer reads it.
class Upstream;

class Server : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // With an upstream, the model proxy forwards to it instead of answering from the scripted model; the upstream
    // must outlive the server.
    Server(Database &db, const Settings &settings, Upstream *upstream = nullptr, QObject *parent = nullptr);

    // Listens on the configured host and port (0 = any free port); returns the port or 0.
    quint16 start();
    [[nodiscard]] QString proxyBaseUrl() const { return m_origin + QStringLiteral("/proxy"); }
    [[nodiscard]] QString apiBaseUrl() const { return m_origin + QStringLiteral("/api/v1"); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Call {
        const QHttpServerRequest &request;
        QStringList args;
        Json body;
        User user;
    };
    using Handler = std::function<Reply(Call &)>;
    struct Route {
        QHttpServerRequest::Method method;
        QRegularExpression pattern;
        bool authenticated;
        Handler handler;
    };

    void addRoute(QHttpServerRequest::Method method, const QString &pattern, bool authenticated, Handler handler);
    void addRoutes();
    Reply dispatchApi(const QHttpServerRequest &request, const QString &path);
    void handleProxy(const QHttpServerRequest &request, QTcpSocket *socket);
    void forwardProxy(const QHttpServerRequest &request, QTcpSocket *socket, const Json &body, const QString &token);
    Json parseBody(const QHttpServerRequest &request, qint64 limit);
    void send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply);
    void answerLater(const QHttpServerRequest &request, QTcpSocket *socket, Reply pending);

    const Settings &m_settings;
    Upstream *m_upstream;
    Auth m_auth;
    Wallets m_wallets;
    Store m_store;
    QList<Route> m_routes;
    QString m_origin;
    // Last, so that it is destroyed first and waits for its work while the rest still exists.
    QThreadPool m_hashing;
};

} // namespace orvane::devserver
