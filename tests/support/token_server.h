#pragma once

// A backend whose tokens behave as a strict token server's do: an access
// token is good until the test expires it (the test is its clock), a refresh
// token is accepted once, and a reuse is refused with 401. Other paths answer
// from a table once the bearer token is good; an answer can be held back
// until the test releases it.

#include "scripted_http_server.h"

#include <QMap>
#include <QSet>

namespace orvane::testing {

class TokenServer
{
public:
    TokenServer()
    {
        m_server.setResponder([this](const ScriptedRequest &request, ScriptedHttpServer::Answer answer) {
            respond(request, std::move(answer));
        });
    }

    [[nodiscard]] QString baseUrl() const { return m_server.baseUrl(); }
    [[nodiscard]] const ScriptedHttpServer &http() const { return m_server; }

    // A fresh pair the server accepts: {access, refresh}.
    std::pair<QString, QString> issuePair()
    {
        ++m_issued;
        const QString access = QStringLiteral("access-%1").arg(m_issued);
        const QString refresh = QStringLiteral("refresh-%1").arg(m_issued);
        m_liveAccess.insert(access);
        m_liveRefresh.insert(refresh);
        return {access, refresh};
    }
    // The refresh token was used elsewhere: refused from now on.
    void retireRefreshToken(const QString &refresh) { m_liveRefresh.remove(refresh); }
    // Every access token issued so far is expired from now on.
    void expireAccessTokens() { m_liveAccess.clear(); }

    // The answer to "METHOD /path" (the path below the base path).
    void route(const QByteArray &methodAndPath, const ScriptedReply &reply) { m_routes.insert(methodAndPath, reply); }
    // Holds the answers of a route until release(); the requests are counted.
    void hold(const QByteArray &methodAndPath) { m_held.insert(methodAndPath, {}); }
    void release(const QByteArray &methodAndPath)
    {
        const QList<std::function<void()>> waiting = m_held.take(methodAndPath);
        for (const auto &answer : waiting) {
            answer();
        }
    }
    [[nodiscard]] qsizetype heldCount(const QByteArray &methodAndPath) const
    {
        return m_held.value(methodAndPath).size();
    }

    [[nodiscard]] int refreshCount() const { return m_refreshes; }
    [[nodiscard]] int refusedRefreshCount() const { return m_refusedRefreshes; }
    // Requests of a route answered with its table answer (not a 401).
    [[nodiscard]] int servedCount(const QByteArray &methodAndPath) const { return m_served.value(methodAndPath); }
    [[nodiscard]] int unauthorizedCount() const { return m_unauthorized; }
    // Authorized requests of paths without a table answer (answered 404).
    [[nodiscard]] const QList<QByteArray> &unrouted() const { return m_unrouted; }
    // The bodies of the requests served on a route, in order.
    [[nodiscard]] QList<QByteArray> servedBodies(const QByteArray &methodAndPath) const
    {
        return m_bodies.value(methodAndPath);
    }

private:
    static QByteArray routeKey(const ScriptedRequest &request)
    {
        QByteArray path = request.path;
        if (const qsizetype query = path.indexOf('?'); query >= 0) {
            path.truncate(query);
        }
        return request.method + ' ' + path;
    }

    void respond(const ScriptedRequest &request, ScriptedHttpServer::Answer answer)
    {
        const QByteArray key = routeKey(request);
        if (key == "POST /auth/refresh" && m_held.contains(key)) {
            // Held renewals run their exchange once released.
            m_held[key].append([this, request, answer] { refresh(request, answer); });
            return;
        }
        if (key == "POST /auth/refresh") {
            refresh(request, std::move(answer));
            return;
        }
        authorized(request, std::move(answer));
    }

    void refresh(const ScriptedRequest &request, const ScriptedHttpServer::Answer &answer)
    {
        const QByteArray body = request.body;
        const QString refresh = QString::fromUtf8(body).section(u'"', 3, 3);
        if (!m_liveRefresh.remove(refresh)) {
            ++m_refusedRefreshes;
            answer(ScriptedReply::json(401, R"({"error":"invalid refresh token"})"));
            return;
        }
        ++m_refreshes;
        const auto [access, next] = issuePair();
        answer(ScriptedReply::json(
            200, QStringLiteral(R"({"access_token":"%1","refresh_token":"%2"})").arg(access, next).toUtf8()));
    }

    void authorized(const ScriptedRequest &request, ScriptedHttpServer::Answer answer)
    {
        const QByteArray key = routeKey(request);
        const QByteArray bearer = request.header("authorization");
        const QString token = QString::fromUtf8(bearer.mid(qstrlen("Bearer ")));
        if (!bearer.startsWith("Bearer ") || !m_liveAccess.contains(token)) {
            ++m_unauthorized;
            answer(ScriptedReply::json(401, R"({"error":"unauthorized"})"));
            return;
        }
        if (!m_routes.contains(key)) {
            m_unrouted.append(key);
        }
        const ScriptedReply reply = m_routes.value(key, ScriptedReply::json(404, R"({"error":"not found"})"));
        auto serve = [this, key, reply, answer, body = request.body] {
            ++m_served[key];
            m_bodies[key].append(body);
            answer(reply);
        };
        if (m_held.contains(key)) {
            m_held[key].append(serve);
            return;
        }
        serve();
    }

    ScriptedHttpServer m_server;
    int m_issued = 0;
    int m_refreshes = 0;
    int m_refusedRefreshes = 0;
    int m_unauthorized = 0;
    QSet<QString> m_liveAccess;
    QSet<QString> m_liveRefresh;
    QMap<QByteArray, ScriptedReply> m_routes;
    QMap<QByteArray, QList<std::function<void()>>> m_held;
    QMap<QByteArray, int> m_served;
    QMap<QByteArray, QList<QByteArray>> m_bodies;
    QList<QByteArray> m_unrouted;
};

} // namespace orvane::testing
