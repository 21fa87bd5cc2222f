#pragma once

// One MCP session with one server: the handshake, the tool list, tool calls,
// the server's own requests (roots/list, ping) and the end.

#include "core/json_value.h"
#include "mcp_protocol.h"
#include "mcp_transport.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane::engine::mcp {

// A call that brought no result: the server is gone, timed out or answered
// with a JSON-RPC error. The text says which, in English.
class CallError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Client : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Starting, Ready, Failed, Closed };

    // `name` is the server's section name, used in messages; `projectFolder`
    // answers roots/list.
    Client(QString name, std::unique_ptr<Transport> transport, QString projectFolder, QObject *parent = nullptr);
    ~Client() override;

    // Starts the transport, initializes, lists every page of tools; Ready or
    // Failed follow (progressed() says when), at the latest after startupTimeoutMs.
    void start(int startupTimeoutMs);
    // Sends tools/call and waits for the result at most timeoutMs; throws CallError.
    Json callTool(const QString &tool, const Json &arguments, int timeoutMs);
    // Ends the session (stdio: input closed, then terminate, then kill; HTTP: DELETE).
    void close();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool settled() const { return m_state != State::Idle && m_state != State::Starting; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QString &failure() const { return m_failure; }
    [[nodiscard]] const QString &protocolVersion() const { return m_protocolVersion; }
    [[nodiscard]] const std::vector<ToolInfo> &tools() const { return m_tools; }
    [[nodiscard]] Transport *transport() const { return m_transport.get(); }

Q_SIGNALS:
    // Something changed: a state, an answer. Waiting loops look again.
    void progressed();

private:
    using Callback = std::function<void(const Json &response)>;
    void sendRequest(const std::string &method, const Json &params, Callback callback);
    void onMessage(const Json &message);
    void onGarbage(const QString &text);
    void onRequestFailed(const Json &id, const QString &reason);
    void onBroken(const QString &reason);
    void answerServerRequest(const Json &message);
    void initialized(const Json &response);
    void listTools(const Json &cursor);
    void fail(const QString &reason);

    QString m_name;
    std::unique_ptr<Transport> m_transport;
    QString m_projectFolder;
    State m_state = State::Idle;
    QString m_failure;
    QString m_protocolVersion;
    std::vector<ToolInfo> m_tools;
    std::vector<std::string> m_seenCursors;
    qint64 m_nextId = 1;
    std::map<std::string, Callback> m_pending; // by the id's JSON text
    QTimer m_startupTimer;
};

// Runs the event loop until done() holds or the deadline passes; wakes up
// whenever one of the clients makes progress. Returns done().
bool waitUntil(const std::function<bool()> &done, const std::vector<Client *> &clients, QDeadlineTimer deadline);

} // namespace orvane::engine::mcp
