/*
 * Runs a session as a state machine fed by transport signals: start() opens the transport and
 * sends initialize, initialized() confirms it, and listTools() gathers the tool pages until the
 * session is Ready. sendRequest() files a callback under the request's id and onMessage() hands
 * the matching answer to it; lost requests come back along the same path as made-up error answers.
 * Once Ready, callTool() blocks its caller in waitUntil(), which runs a nested event loop and
 * looks again after each progressed().
 */
#include "mcp_client.h"

#include "mcp_protocol.h"

#include <QEventLoop>

namespace orvane::engine::mcp {

namespace {

constexpr int kMaxToolPages = 100;

std::string s(const QString &text)
{
    return text.toStdString();
}

QString q(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString clipped(const QString &text, qsizetype limit = 200)
{
    const QString simple = text.simplified();
    return simple.size() > limit ? simple.left(limit) + QStringLiteral("...") : simple;
}

QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

} // namespace

Client::Client(QString name, std::unique_ptr<Transport> transport, QString projectFolder, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_transport(std::move(transport))
    , m_projectFolder(std::move(projectFolder))
{
    connect(m_transport.get(), &Transport::messageReceived, this, &Client::onMessage);
    connect(m_transport.get(), &Transport::garbageReceived, this, &Client::onGarbage);
    connect(m_transport.get(), &Transport::requestFailed, this, &Client::onRequestFailed);
    connect(m_transport.get(), &Transport::broken, this, &Client::onBroken);
    m_startupTimer.setSingleShot(true);
}

Client::~Client()
{
    close();
}

void Client::start(int startupTimeoutMs)
{
    m_state = State::Starting;
    connect(&m_startupTimer, &QTimer::timeout, this, [this, startupTimeoutMs] {
        fail(QStringLiteral("it did not finish starting within %1 s").arg(seconds(startupTimeoutMs)));
    });
    m_startupTimer.start(startupTimeoutMs);
    m_transport->open();
    // If open() signals a break before it returns, fail() has already run and nothing more may be
    // sent.
    if (m_state != State::Starting) {
        return;
    }
    sendRequest("initialize", initializeParams(QStringLiteral("0.1.0")),
                [this](const Json &response) { initialized(response); });
}

void Client::initialized(const Json &response)
{
    if (m_state != State::Starting) {
        return;
    }
    const InitializeAnswer answer = readInitializeAnswer(response);
    if (!answer.failure.isEmpty()) {
        fail(answer.failure);
        return;
    }
    m_protocolVersion = answer.version;
    m_transport->setProtocolVersion(m_protocolVersion);
    m_transport->send(notification("notifications/initialized"));
    listTools(Json());
}

void Client::listTools(const Json &cursor)
{
    const Json params = cursor.is_null() ? Json() : Json{{"cursor", cursor}};
    sendRequest("tools/list", params, [this](const Json &response) {
        if (m_state != State::Starting) {
            return;
        }
        ToolsPage page = readToolsPage(response);
        if (!page.failure.isEmpty()) {
            fail(page.failure);
            return;
        }
        for (ToolInfo &tool : page.tools) {
            m_tools.push_back(std::move(tool));
        }
        if (!page.nextCursor.empty()) {
            const std::string &text = page.nextCursor;
            // A repeated cursor would page in circles. Here and at the cap the listing just stops,
            // and the session becomes Ready with the tools gathered so far, without a failure.
            const bool seen = std::find(m_seenCursors.begin(), m_seenCursors.end(), text) != m_seenCursors.end();
            if (!seen && int(m_seenCursors.size()) < kMaxToolPages) {
                m_seenCursors.push_back(text);
                listTools(Json(text));
                return;
            }
        }
        m_state = State::Ready;
        m_startupTimer.stop();
        Q_EMIT progressed();
    });
}

Json Client::callTool(const QString &tool, const Json &arguments, int timeoutMs)
{
    if (m_state != State::Ready) {
        throw CallError(s(QStringLiteral("MCP server `%1` is not running: %2").arg(m_name, m_failure)));
    }
    // Null means no answer yet, since a response is always an object. Shared with the callback,
    // which m_pending holds apart from this frame.
    auto answer = std::make_shared<Json>();
    // Must be read before sendRequest(), which takes this id and moves m_nextId on; the clean-up
    // after a timeout needs it.
    const qint64 id = m_nextId;
    sendRequest("tools/call", {{"name", s(tool)}, {"arguments", arguments}},
                [answer](const Json &response) { *answer = response; });
    const auto answered = [answer] { return !answer->is_null(); };
    waitUntil([&] { return answered() || m_state != State::Ready; }, {this}, QDeadlineTimer(timeoutMs));
    if (!answered()) {
        m_pending.erase(Json(id).dump());
        if (m_state == State::Ready) {
            m_transport->forget(Json(id));
            m_transport->send(
                notification("notifications/cancelled", {{"requestId", id}, {"reason", "the engine stopped waiting"}}));
            throw CallError(s(QStringLiteral("MCP server `%1` did not answer the call of `%2` within %3 s")
                                  .arg(m_name, tool, seconds(timeoutMs))));
        }
        throw CallError(s(QStringLiteral("MCP server `%1` stopped: %2").arg(m_name, m_failure)));
    }
    if (answer->contains("error")) {
        throw CallError(s(QStringLiteral("MCP server `%1` answered the call of `%2` with an error: %3")
                              .arg(m_name, tool, errorText((*answer)["error"]))));
    }
    // A tool's own failure, marked isError inside the result, is not an error here and goes back
    // to the caller as it came.
    const Json result = answer->value("result", Json());
    if (!result.is_object()) {
        throw CallError(
            s(QStringLiteral("MCP server `%1` answered the call of `%2` without a result").arg(m_name, tool)));
    }
    return result;
}

void Client::sendRequest(const std::string &method, const Json &params, Callback callback)
{
    const qint64 id = m_nextId++;
    // Filed before sending, so an answer that arrives during send() finds its callback. Using the
    // JSON text as key keeps the number 7 and the string "7" apart.
    m_pending[Json(id).dump()] = std::move(callback);
    m_transport->send(request(id, method, params));
}

void Client::onMessage(const Json &message)
{
    switch (kindOf(message)) {
    case MessageKind::Response: {
        const auto it = m_pending.find(message["id"].dump());
        if (it == m_pending.end()) {
            return; // an answer to a request we gave up
        }
        // Taken out of the map before it runs, because the callback may send the next request or
        // call fail(), which clears m_pending. progressed() comes after it so that waiters see its
        // effect.
        const Callback callback = std::move(it->second);
        m_pending.erase(it);
        callback(message);
        Q_EMIT progressed();
        return;
    }
    case MessageKind::Request:
        answerServerRequest(message);
        return;
    case MessageKind::Notification:
        // Logs, progress, list changes: the tools of a run stay as they were listed.
        return;
    case MessageKind::Invalid:
        onGarbage(QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
        return;
    }
}

void Client::answerServerRequest(const Json &message)
{
    const std::string method = message["method"].get<std::string>();
    const Json &id = message["id"];
    if (method == "roots/list") {
        m_transport->send(result(id, rootsResult(m_projectFolder)));
    } else if (method == "ping") {
        m_transport->send(result(id, Json::object()));
    } else {
        m_transport->send(error(id, kMethodNotFound, "Method not found: " + method));
    }
}

// Stray output is fatal only while starting. In a Ready session it is ignored, and a call left
// without an answer ends by its own timeout.
void Client::onGarbage(const QString &text)
{
    if (m_state == State::Starting) {
        fail(QStringLiteral("it answered something that is not JSON-RPC: ") + clipped(text, 120));
    }
}

// Dresses the lost request as a JSON-RPC error answer so that its callback runs as for a real one;
// the special code lets errorText() and readInitializeAnswer() tell the two apart.
void Client::onRequestFailed(const Json &id, const QString &reason)
{
    onMessage(error(id, kTransportErrorCode, s(reason)));
}

void Client::onBroken(const QString &reason)
{
    if (m_state == State::Starting || m_state == State::Idle) {
        fail(reason);
        return;
    }
    if (m_state != State::Ready) {
        return;
    }
    m_state = State::Failed;
    m_failure = reason;
    // The map is emptied before the callbacks run, so whatever they do to m_pending cannot disturb
    // this loop. Each key parses back into the id it was made from.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &[key, callback] : pending) {
        callback(error(Json::parse(key), kTransportErrorCode, s(reason)));
    }
    Q_EMIT progressed();
}

// Acts only before the session has settled, so the first reason stands and later calls change
// nothing.
void Client::fail(const QString &reason)
{
    if (m_state != State::Starting && m_state != State::Idle) {
        return;
    }
    m_state = State::Failed;
    m_failure = reason;
    m_startupTimer.stop();
    m_pending.clear();
    Q_EMIT progressed();
}

void Client::close()
{
    if (m_state == State::Closed) {
        return;
    }
    m_startupTimer.stop();
    m_pending.clear();
    // Set before the transport closes, so a break it reports on the way down is ignored by
    // onBroken(). Pending callbacks are dropped without being called.
    m_state = State::Closed;
    m_transport->close();
}

bool waitUntil(const std::function<bool()> &done, const std::vector<Client *> &clients, QDeadlineTimer deadline)
{
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Capping a round at a minute keeps the value within int: with 150 s left and no progress,
        // the rounds last 60, 60 and 30 s.
        timer.start(int(std::max<qint64>(0, std::min<qint64>(deadline.remainingTime(), 60000))));
        for (Client *client : clients) {
            QObject::connect(client, &Client::progressed, &loop, &QEventLoop::quit);
        }
        loop.exec();
    }
    return true;
}

} // namespace orvane::engine::mcp
