/*
 * Serves a JSON API and a model proxy endpoint over Qt HttpServer. start() listens through a
 * RequestGate, then handleRequest sends the proxy path to handleProxy and the rest to dispatchApi,
 * which picks a route, authenticates, parses the body and runs the handler. A handler returns a
 * Reply or throws; failureReply turns exceptions into error replies. Replies that carry work are
 * finished by answerLater: the hashing runs on a pool, while stores and sockets are used on the
 * serving thread. Proxy answers come from an upstream model or a scripted turn, and are metered
 * against the run that the token belongs to.
 */
#include "server.h"

#include "model_proxy.h"
#include "request_gate.h"
#include "upstream.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace orvane::devserver {

namespace {

using Method = QHttpServerRequest::Method;

// One capture group, so an id in a pattern becomes one entry of call.args. Length and characters
// are checked but not the layout of the dashes; a shorter id such as "abc" matches no route and
// ends as a 404.
const QString kId = QStringLiteral("([0-9a-fA-F-]{36})");

QByteArray errorBody(const std::string &message)
{
    return QByteArray::fromStdString(Json{{"error", message}}.dump());
}

Reply ok(Json body, int status = 200)
{
    return Reply{status, std::move(body), false};
}

// The last field marks the reply as empty, which makes writeReply send the status without a JSON
// body or content type.
Reply noContent()
{
    return Reply{204, Json(), true};
}

// A retryAfterSeconds of 0 means no Retry-After header; writeReply adds one from 1 upwards.
Reply failed(int status, const std::string &message, int retryAfterSeconds = 0)
{
    Reply reply{status, Json{{"error", message}}, false};
    reply.retryAfterSeconds = retryAfterSeconds;
    return reply;
}

// Work for a pool thread, then the answer made from its result on the serving thread.
Reply later(std::function<QByteArray()> work, std::function<Reply(const QByteArray &)> finish)
{
    // A set work function is what tells handleRequest to use answerLater. The status and body here
    // are placeholders until finish returns the real reply. Since work runs beside the serving
    // thread, it should use just what it captured and leave shared state to finish.
    Reply reply;
    reply.work = std::move(work);
    reply.finish = std::move(finish);
    return reply;
}

// Qt HttpServer 6.4 calls missingHandler for a WebSocket upgrade nobody takes, whatever handleRequest did, so
// such a request is answered there alone.
bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    // Lower-casing makes "WebSocket" match, and contains() also finds it in a list of several
    // protocols.
    return request.value("Upgrade").toLower().contains("websocket");
}

// The answer to a request whose handling threw: call from inside a catch block.
Reply failureReply()
{
    // Rethrowing the current exception lets one function sort what its callers caught as
    // std::exception. The order of the handlers matters: Json::exception derives from
    // std::exception, so placed later it would turn a malformed field from a 400 into a 500.
    // Details of unexpected errors go to stderr, and the client gets a fixed text.
    try {
        throw;
    } catch (const HttpError &error) {
        return failed(error.status, error.what(), error.retryAfterSeconds);
    } catch (const Json::exception &) {
        return failed(400, "invalid request");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return failed(500, "internal server error");
    }
}

QString methodName(Method method)
{
    switch (method) {
    case Method::Get:
        return QStringLiteral("GET");
    case Method::Post:
        return QStringLiteral("POST");
    case Method::Patch:
        return QStringLiteral("PATCH");
    case Method::Delete:
        return QStringLiteral("DELETE");
    case Method::Put:
        return QStringLiteral("PUT");
    case Method::Head:
        return QStringLiteral("HEAD");
    case Method::Options:
        return QStringLiteral("OPTIONS");
    default:
        return QStringLiteral("OTHER");
    }
}

// Paths only: tokens travel in headers and bodies, which are never logged.
void logLine(Method method, const QString &path, const QString &outcome)
{
    std::fprintf(stderr, "%s %s %s -> %s\n", qPrintable(nowIso()), qPrintable(methodName(method)), qPrintable(path),
                 qPrintable(outcome));
}

// path() leaves out the query string, so values passed there do not reach the log either.
void logLine(const QHttpServerRequest &request, int status)
{
    logLine(request.method(), request.url().path(), QString::number(status));
}

} // namespace

// Routes are added here, before start() opens a port, so the table is complete when the first
// request arrives. A null upstream makes handleProxy answer with scripted turns. The pool gets one
// thread fewer than the machine reports: 7 for 8, but still 1 for 1, because of the lower bound.
Server::Server(Database &db, const Settings &settings, Upstream *upstream, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_settings(settings)
    , m_upstream(upstream)
    , m_auth(db, settings)
    , m_wallets(db, settings)
    , m_store(db, settings)
{
    // One core stays free for serving while passwords are hashed.
    m_hashing.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    addRoutes();
}

// Returns the port in use, or 0 when the host is not understood or listening fails. setAddress
// reads literal addresses and does not resolve names, so "localhost" is mapped by hand and another
// host name gives 0.
quint16 Server::start()
{
    QHostAddress address;
    if (m_settings.host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(m_settings.host))
        return 0;
    // The gate must be listening before bind() hands it to Qt HttpServer. It is a child of this
    // server, so on failure it is deleted at once instead of staying until the server goes.
    auto *gate = new RequestGate(
        GateLimits{m_settings.maxBodyBytes, m_settings.maxProxyBodyBytes, m_settings.idleTimeoutMs}, this);
    if (!gate->listen(address, static_cast<quint16>(m_settings.port))) {
        delete gate;
        return 0;
    }
    bind(gate);
    // Read back from the socket because a configured port of 0 lets the system choose a free one.
    const quint16 port = gate->serverPort();
    if (!m_settings.publicUrl.isEmpty()) {
        // Trailing slashes are cut so that a path starting with "/" can be appended; a URL ending
        // in "//" loses both.
        m_origin = m_settings.publicUrl;
        while (m_origin.endsWith(QLatin1Char('/')))
            m_origin.chop(1);
    } else {
        // A wildcard address is good for listening but not for connecting, so the origin names the
        // loopback address instead. An IPv6 literal needs brackets, or its colons could not be
        // told from the one before the port.
        QString host = m_settings.host;
        if (address == QHostAddress::AnyIPv4 || address == QHostAddress::Any || address == QHostAddress::AnyIPv6)
            host = QStringLiteral("127.0.0.1");
        else if (address.protocol() == QAbstractSocket::IPv6Protocol)
            host = QStringLiteral("[%1]").arg(host);
        m_origin = QStringLiteral("http://%1:%2").arg(host).arg(port);
    }
    return port;
}

// The anchors make a pattern cover the whole path; without them "/projects" would also match
// "/projects/<id>/tasks". Routes are tried in the order they were added, and the first with a
// matching path and method wins.
void Server::addRoute(Method method, const QString &pattern, bool authenticated, Handler handler)
{
    m_routes.append(Route{method, QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")),
                          authenticated, std::move(handler)});
}

void Server::addRoutes()
{
    addRoute(Method::Get, QStringLiteral("/health"), false, [](Call &) { return ok(Json{{"status", "ok"}}); });

    // Password hashes take a good part of a second of CPU: they run on the pool, the answer waits for them.
    addRoute(Method::Post, QStringLiteral("/auth/register"), false, [this](Call &call) {
        // An exception from beginRegistration is answered at once, before a hash is queued. The
        // shared pointer keeps the user alive for both lambdas, which run one after the other on
        // different threads after this handler has returned. It is const, so neither step can
        // change what the other sees.
        auto user = std::make_shared<const NewUser>(m_auth.beginRegistration(call.body));
        return later([user] { return user->derive(); },
                     [this, user](const QByteArray &hash) { return ok(m_auth.finishRegistration(*user, hash), 201); });
    });
    addRoute(Method::Post, QStringLiteral("/auth/login"), false, [this](Call &call) {
        // The body and the client address are read now because the Call and its request are gone
        // by the time the derived hash comes back.
        auto attempt =
            std::make_shared<const LoginAttempt>(m_auth.beginLogin(call.body, call.request.remoteAddress().toString()));
        return later([attempt] { return attempt->derive(); },
                     [this, attempt](const QByteArray &derived) { return ok(m_auth.finishLogin(*attempt, derived)); });
    });
    addRoute(Method::Post, QStringLiteral("/auth/refresh"), false,
             [this](Call &call) { return ok(m_auth.refresh(call.body)); });
    addRoute(Method::Post, QStringLiteral("/auth/logout"), false, [this](Call &call) {
        // The route is registered as unauthenticated, so the raw header goes straight to logout
        // without passing authenticate first.
        m_auth.logout(call.request.value("Authorization"));
        return ok(Json{{"status", "ok"}});
    });
    addRoute(Method::Post, QStringLiteral("/auth/forgot-password"), false, [](Call &call) {
        // A missing email and one of blanks both end as an empty string and get the 400.
        const QString email = optString(call.body, "email").value_or(QString()).trimmed();
        if (email.isEmpty())
            throw HttpError(400, "email is required");
        // Same answer whether or not the account exists; no mail leaves this development server.
        return ok(Json{{"status", "ok"}});
    });
    addRoute(Method::Get, QStringLiteral("/me"), true, [](Call &call) { return ok(call.user.toJson()); });
    addRoute(Method::Get, QStringLiteral("/wallet"), true,
             [this](Call &call) { return ok(m_wallets.walletJson(call.user.id)); });
    addRoute(Method::Get, QStringLiteral("/usage"), true,
             [this](Call &call) { return ok(m_wallets.usage(call.user.id)); });

    // Store calls from here on take the caller's id as well as the ids in the path: dispatchApi
    // establishes who is calling, not whether the project, task or run is theirs.
    addRoute(Method::Get, QStringLiteral("/projects"), true,
             [this](Call &call) { return ok(m_store.listProjects(call.user.id)); });
    addRoute(Method::Post, QStringLiteral("/projects"), true, [this](Call &call) {
        return ok(Json{{"project", m_store.createProject(call.user.id, call.body)}}, 201);
    });
    addRoute(Method::Delete, QStringLiteral("/projects/") + kId, true, [this](Call &call) {
        m_store.deleteProject(call.user.id, call.args[0]);
        return noContent();
    });
    addRoute(Method::Get, QStringLiteral("/projects/") + kId + QStringLiteral("/tasks"), true,
             [this](Call &call) { return ok(m_store.listTasks(call.user.id, call.args[0])); });
    addRoute(Method::Post, QStringLiteral("/projects/") + kId + QStringLiteral("/tasks"), true, [this](Call &call) {
        return ok(Json{{"task", m_store.createTask(call.user.id, call.args[0], call.body)}}, 201);
    });
    addRoute(Method::Get, QStringLiteral("/tasks/") + kId, true,
             [this](Call &call) { return ok(m_store.getTask(call.user.id, call.args[0])); });
    addRoute(Method::Delete, QStringLiteral("/tasks/") + kId, true, [this](Call &call) {
        m_store.deleteTask(call.user.id, call.args[0]);
        return noContent();
    });
    addRoute(Method::Get, QStringLiteral("/tasks/") + kId + QStringLiteral("/messages"), true,
             [this](Call &call) { return ok(m_store.listMessages(call.user.id, call.args[0])); });
    addRoute(Method::Get, QStringLiteral("/tasks/") + kId + QStringLiteral("/subtasks"), true,
             [this](Call &call) { return ok(m_store.listSubtasks(call.user.id, call.args[0])); });
    addRoute(Method::Post, QStringLiteral("/tasks/") + kId + QStringLiteral("/plan/approve-local"), true,
             [this](Call &call) { return ok(m_store.approveLocal(call.user.id, call.args[0])); });

    // Two groups: args[0] is the project and args[1] the run. Handlers on this path rely on that
    // order.
    const QString run = QStringLiteral("/projects/") + kId + QStringLiteral("/local-runs/") + kId;
    addRoute(Method::Post, QStringLiteral("/projects/") + kId + QStringLiteral("/local-runs"), true,
             [this](Call &call) {
                 // proxyBaseUrl() is called per request, not when the route is added, since the
                 // routes exist before start() knows the port.
                 return ok(m_store.createLocalRun(call.user.id, call.args[0], call.body, proxyBaseUrl()), 201);
             });
    addRoute(Method::Get, run, true,
             [this](Call &call) { return ok(m_store.getRun(call.user.id, call.args[0], call.args[1])); });
    addRoute(Method::Patch, run, true, [this](Call &call) {
        return ok(m_store.completeRun(call.user.id, call.args[0], call.args[1], call.body));
    });
    addRoute(Method::Post, run + QStringLiteral("/events"), true, [this](Call &call) {
        return ok(Json{{"event", m_store.addRunEvent(call.user.id, call.args[0], call.args[1], call.body)}}, 201);
    });
    // Shared by two paths that both capture the project first and the run second, so the same
    // indexes fit.
    const auto listEvents = [this](Call &call) {
        return ok(m_store.listRunEvents(call.user.id, call.args[0], call.args[1]));
    };
    addRoute(Method::Get, run + QStringLiteral("/events"), true, listEvents);
    addRoute(Method::Get,
             QStringLiteral("/projects/") + kId + QStringLiteral("/agent-runs/") + kId + QStringLiteral("/events"),
             true, listEvents);

    addRoute(Method::Get, QStringLiteral("/task-prompts"), true, [this](Call &) { return ok(m_settings.taskPrompts); });
    addRoute(Method::Get, QStringLiteral("/mcp/marketplace"), true,
             [this](Call &) { return ok(m_settings.marketplace); });
    addRoute(Method::Post, QStringLiteral("/desktop/agents/register"), true,
             [this](Call &call) { return ok(m_store.registerAgent(call.user.id, call.body)); });
    addRoute(Method::Post, QStringLiteral("/desktop/local-runs/claim"), true,
             [this](Call &call) { return ok(m_store.claim(call.user.id, call.body, proxyBaseUrl())); });
}

Json Server::parseBody(const QHttpServerRequest &request, qint64 limit)
{
    return parseRequestBody(request.body(), limit);
}

// Expects the path without its "/api/v1" prefix. Errors leave as exceptions, which handleRequest
// turns into replies.
Reply Server::dispatchApi(const QHttpServerRequest &request, const QString &path)
{
    // Tells a known path with the wrong method (405) from an unknown path (404). A method mismatch
    // continues the search, because the same path may be listed again for another method, as
    // "/projects" is for GET and POST.
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        const auto match = route.pattern.match(path);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        if (route.method != request.method())
            continue;
        // Entry 0 of capturedTexts is the whole match; dropping it makes args[0] the first id.
        // Authentication comes before parsing, so a caller with bad credentials is turned away
        // before the body is read as JSON. Methods other than POST and PATCH keep the empty object
        // as body, but their size is still checked.
        Call call{request, match.capturedTexts().mid(1), Json::object(), User()};
        if (route.authenticated)
            call.user = m_auth.authenticate(request.value("Authorization"));
        if (request.method() == Method::Post || request.method() == Method::Patch)
            call.body = parseBody(request, m_settings.maxBodyBytes);
        else if (request.body().size() > m_settings.maxBodyBytes)
            throw HttpError(413, "request body too large");
        return route.handler(call);
    }
    if (pathKnown)
        throw HttpError(405, "method not allowed");
    throw HttpError(404, "not found");
}

// Returning false passes the request to missingHandler; true means it has been answered or will be
// later.
bool Server::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Refused in missingHandler, which Qt calls for these whatever this function answers.
    if (isWebSocketUpgrade(request))
        return false;
    const QString path = request.url().path();
    // The proxy bypasses the route table because it authenticates with a run's token instead of a
    // user's and allows a different body size.
    if (path == QLatin1String("/proxy/v1/responses")) {
        handleProxy(request, socket);
        return true;
    }
    Reply reply;
    try {
        if (!path.startsWith(QLatin1String("/api/v1/")))
            throw HttpError(404, "not found");
        // The prefix has 8 characters, but cutting 7 keeps its last slash, which the patterns
        // start with: "/api/v1/me" becomes "/me".
        reply = dispatchApi(request, path.mid(7));
    } catch (const std::exception &) {
        reply = failureReply();
    }
    // A reply with work has no real body yet, so it must not go to send().
    if (reply.work)
        answerLater(request, socket, std::move(reply));
    else
        send(request, socket, reply);
    return true;
}

// handleRequest returns false just for WebSocket upgrades, so the 404 is a fallback.
void Server::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (isWebSocketUpgrade(request))
        send(request, socket, failed(400, "websocket is not supported"));
    else
        send(request, socket, failed(404, "not found"));
}

namespace {

void writeReply(QHttpServerResponder &responder, const Reply &reply)
{
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (reply.empty) {
        responder.write(status);
        return;
    }
    const QByteArray body = QByteArray::fromStdString(reply.body.dump());
    if (reply.retryAfterSeconds <= 0) {
        responder.write(body, {{"Content-Type", "application/json"}}, status);
        return;
    }
    // Adding Retry-After means writing the response piece by piece: status line, headers, then
    // body. Content-Length has to be given by hand here, so that the client knows where the body
    // ends.
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Retry-After", QByteArray::number(reply.retryAfterSeconds));
    responder.writeBody(body);
}

} // namespace

void Server::send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    writeReply(responder, reply);
    logLine(request, reply.status);
}

// Runs the work on the pool and writes the answer on the serving thread.
void Server::answerLater(const QHttpServerRequest &request, QTcpSocket *socket, Reply pending)
{
    // Made now, while the request and socket are at hand. The responder can be moved but not
    // copied, while the pool and the queued call need copyable lambdas, hence the shared pointer.
    // Method and path are copied for the log line for the same reason: the request is not kept.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
    m_hashing.start([this, responder, alive, work = std::move(pending.work), finish = std::move(pending.finish),
                     method = request.method(), path = request.url().path()] {
        const QByteArray result = work();
        // Queued to the server's own thread, because finish uses the stores and the socket belongs
        // there.
        QMetaObject::invokeMethod(
            this,
            [responder, alive, finish, result, method, path] {
                Reply reply;
                try {
                    // finish can throw just as a handler can, and handleRequest's catch is long
                    // past, so the same translation is repeated here.
                    reply = finish(result);
                } catch (const std::exception &) {
                    reply = failureReply();
                }
                // The responder only writes to its socket, so a peer that left just gets nothing.
                if (alive && alive->state() == QAbstractSocket::ConnectedState)
                    writeReply(*responder, reply);
                logLine(method, path, QString::number(reply.status));
            },
            Qt::QueuedConnection);
    });
}

namespace {

using PendingResponder = std::shared_ptr<std::optional<QHttpServerResponder>>;

// Writes an answer after handleRequest has returned; false when the peer has left. Then the responder must not
// touch its deleted socket, so it is let go unfinished.
bool answerPending(const PendingResponder &responder, const QPointer<QTcpSocket> &alive, const Reply &reply)
{
    if (alive && alive->state() == QAbstractSocket::ConnectedState && responder->has_value()) {
        writeReply(responder->value(), reply);
        return true;
    }
    // Nothing deletes this heap object, so the destructor of the responder moved into it does not
    // run.
    new std::optional<QHttpServerResponder>(std::move(*responder));
    return false;
}

} // namespace

// The checks go from cheap to costly: method, token, body, funds, then the model. Funds are
// compared with what the run has used so far: with a reserve of 100, a cost of 99 lets one more
// turn through and a cost of 100 gets the 402. Paths that answer later or drop the connection
// return early; the others reach the send() at the end.
void Server::handleProxy(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Reply reply;
    try {
        if (request.method() != Method::Post)
            throw HttpError(405, "method not allowed");
        const QString token = bearerToken(request.value("Authorization"));
        const auto run = m_store.runForProxyToken(token);
        if (!run)
            throw HttpError(401, "invalid token");
        const Json requestBody = parseBody(request, m_settings.maxProxyBodyBytes);
        // The charge stops at the reserve, so the model stops there too.
        if (m_wallets.costOf(run->tokens) >= run->reserve)
            throw HttpError(402, "недостаточно средств");
        if (m_upstream) {
            // A real model: the failure markers are words of the prompt like any other.
            checkRequest(requestBody);
            forwardProxy(request, socket, requestBody, token);
            return;
        }
        const FailureMarker marker = failureMarker(requestBody);
        switch (marker) {
        case FailureMarker::RateLimited:
            throw HttpError(429, "rate limit exceeded");
        case FailureMarker::Unavailable:
            throw HttpError(503, "model temporarily unavailable");
        case FailureMarker::Drop:
            // Logged as status 0, since no response is sent.
            logLine(request, 0);
            // The abort waits for the event loop, so the socket is not torn down while Qt is still
            // inside this request. Using the socket as context cancels the timer if the socket is
            // deleted first.
            QTimer::singleShot(0, socket, [socket] { socket->abort(); });
            return;
        case FailureMarker::Slow:
        case FailureMarker::None:
            break;
        }
        const bool fullAccess =
            run->taskRunMode != QLatin1String("message") && run->taskRunMode != QLatin1String("planning");
        const ModelTurn turn = scriptedTurn(requestBody, fullAccess, run->workspacePath);
        // Metered before the reply is sent or delayed, so a slow turn counts even if the client
        // leaves while waiting.
        m_store.meter(run->id, turn.inputTokens, turn.outputTokens, turn.cachedInputTokens);
        reply.body = turn.response;
        if (marker == FailureMarker::Slow) {
            auto responder = std::make_shared<std::optional<QHttpServerResponder>>(makeResponder(request, socket));
            QPointer<QTcpSocket> alive(socket);
            // The context is the server, not the socket, so the timer still fires after the peer
            // has gone; answerPending then checks the socket through the QPointer.
            QTimer::singleShot(m_settings.proxySlowMs, this,
                               [responder, reply, alive, method = request.method(), path = request.url().path()] {
                                   answerPending(responder, alive, reply);
                                   logLine(method, path, QStringLiteral("200 (slow)"));
                               });
            return;
        }
    } catch (const std::exception &) {
        reply = failureReply();
    }
    send(request, socket, reply);
}

void Server::forwardProxy(const QHttpServerRequest &request, QTcpSocket *socket, const Json &body, const QString &token)
{
    // Empty until forward() has returned. If forward() throws, no responder has been made yet and
    // handleProxy can answer through send(). An answer delivered before the responder exists would
    // be treated as if the client had gone.
    auto responder = std::make_shared<std::optional<QHttpServerResponder>>();
    QPointer<QTcpSocket> alive(socket);
    m_upstream->forward(body, socket,
                        [this, responder, alive, token, method = request.method(),
                         path = request.url().path()](std::exception_ptr failure, ModelTurn turn) {
                            Reply reply;
                            try {
                                // Rethrown so that a failed upstream call goes through the same
                                // catch as the errors raised below.
                                if (failure)
                                    std::rethrow_exception(failure);
                                // The run may have ended while the model worked; its charge is settled, so nothing more
                                // is metered.
                                const auto run = m_store.runForProxyToken(token);
                                if (!run)
                                    throw HttpError(401, "invalid token");
                                // Metering comes before the write and does not depend on it: a
                                // turn the model has finished is charged even when the client has
                                // left.
                                m_store.meter(run->id, turn.inputTokens, turn.outputTokens, turn.cachedInputTokens);
                                reply.body = std::move(turn.response);
                            } catch (const std::exception &) {
                                reply = failureReply();
                            }
                            // The result just decides whether the log line gets its "(client
                            // gone)" suffix; the status shown is the one that was meant for the
                            // client.
                            const bool answered = answerPending(responder, alive, reply);
                            logLine(method, path,
                                    QString::number(reply.status)
                                        + (answered ? QString() : QStringLiteral(" (client gone)")));
                        });
    // Made once the request is on its way: one that cannot be translated is answered by handleProxy's catch.
    responder->emplace(makeResponder(request, socket));
}

} // namespace orvane::devserver
