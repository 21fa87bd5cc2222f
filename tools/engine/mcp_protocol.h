#pragma once

// The pure parts of the engine's MCP client: protocol versions, JSON-RPC
// messages, the readers of what servers send (stdio lines, HTTP answers,
// server-sent events and the answers to our requests), the names the model
// sees and the text a tool result becomes.

#include "core/json_value.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvane::engine::mcp {

// The version we ask for, and every version whose answer we accept.
inline constexpr const char *kProtocolVersion = "2025-06-18";
[[nodiscard]] bool isKnownProtocolVersion(const std::string &version);

// JSON-RPC error codes we send.
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidRequest = -32600;
// Our own code for an exchange that failed on the way (outside the range servers use).
inline constexpr int kTransportErrorCode = -31999;

[[nodiscard]] Json request(const Json &id, const std::string &method, const Json &params);
[[nodiscard]] Json notification(const std::string &method, const Json &params = Json());
[[nodiscard]] Json result(const Json &id, const Json &result);
[[nodiscard]] Json error(const Json &id, int code, const std::string &message);

enum class MessageKind { Request, Notification, Response, Invalid };
// What a JSON-RPC 2.0 message is (a response carries "result" or "error").
[[nodiscard]] MessageKind kindOf(const Json &message);

// The messages of one stdio line or HTTP body: a batch gives its elements;
// none when it is not JSON.
[[nodiscard]] std::optional<std::vector<Json>> messagesOf(const QByteArray &text);

// One line of a stdio server's output: its messages, or the line when it is not JSON.
struct StdioLine {
    std::vector<Json> messages;
    std::optional<QString> garbage;
};

// Takes every complete line (ending in LF or CRLF) from the front of
// `buffer`, blank lines skipped; what follows the last LF stays.
[[nodiscard]] std::vector<StdioLine> takeStdioLines(QByteArray &buffer);

// An HTTP answer that is not an open event stream, and what the exchange knew.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    bool hasToken = false;
    bool hasSession = false;
    // The request was a GET resuming an event stream.
    bool resumed = false;
};

// Why the exchange failed, in English; none for a 2xx answer, whose body
// holds the messages. Status 0 (no answer at all) is the caller's to tell.
[[nodiscard]] std::optional<QString> httpFailure(const HttpAnswer &answer);

// "message (code)" of a JSON-RPC error member; a failed exchange (our
// kTransportErrorCode) is told as it is.
[[nodiscard]] QString errorText(const Json &error);

// The error code of a JSON-RPC error response; none when it has no integer code.
[[nodiscard]] std::optional<qint64> errorCode(const Json &response);

// The answer to initialize: the version the server speaks, or why it cannot be used.
struct InitializeAnswer {
    QString version;
    QString failure;
};
[[nodiscard]] InitializeAnswer readInitializeAnswer(const Json &response);

struct ToolInfo {
    QString name;
    QString description;
    Json inputSchema;
};

// One page of the answer to tools/list.
struct ToolsPage {
    std::vector<ToolInfo> tools;
    // The next page's cursor: a non-empty text, else empty.
    std::string nextCursor;
    // The server has no tools method: nothing to offer, nothing wrong.
    bool noTools = false;
    QString failure;
};
[[nodiscard]] ToolsPage readToolsPage(const Json &response);

// The initialize request's parameters: our version, roots (the project folder)
// as our one capability, and who we are.
[[nodiscard]] Json initializeParams(const QString &clientVersion);

// The answer to roots/list: the project folder as a file:// URI.
[[nodiscard]] Json rootsResult(const QString &folder);

// One server-sent event.
struct SseEvent {
    QString id;   // empty: the event set none
    QString type; // "message" when the stream named none
    QByteArray data;
};

// Reads a text/event-stream as its bytes arrive: lines end with LF, CR or
// CRLF, a blank line ends an event, ":" starts a comment, "retry" sets the
// reconnection delay, "id" the last event id (kept across events).
class SseReader
{
public:
    // Feeds bytes; returns the events completed by them.
    std::vector<SseEvent> feed(const QByteArray &bytes);

    [[nodiscard]] const QString &lastEventId() const { return m_lastEventId; }
    [[nodiscard]] std::optional<int> retryMs() const { return m_retryMs; }

private:
    void takeLine(const QByteArray &line, std::vector<SseEvent> &out);

    QByteArray m_buffer;
    bool m_skipLf = false; // a CR ended the last line: an LF right after it belongs to it
    QByteArray m_data;
    bool m_hasData = false;
    QString m_type;
    QString m_eventId;
    QString m_lastEventId;
    std::optional<int> m_retryMs;
};

// The function name the model sees for a server's tool: "mcp__<server>__<tool>"
// with every character outside [A-Za-z0-9_-] replaced by "_", at most 64
// characters, never one of `taken` (a hash of the real names and then a
// counter tell colliding names apart). The result is added to `taken`.
[[nodiscard]] QString modelToolName(const QString &server, const QString &tool, QSet<QString> &taken);

// A tools/call result as the text the model reads and the transcript shows:
// text parts as written, other parts as a short bracketed note, structured
// content as JSON when there is nothing else.
[[nodiscard]] QString resultText(const Json &result);

// The JSON schema of a tool's parameters as the model's request takes it: an
// object schema, whatever the server sent.
[[nodiscard]] Json parametersSchema(const Json &inputSchema);

// Arguments from a model's call: a JSON object text; anything else is an
// empty object (a model that sends nothing means no arguments).
[[nodiscard]] std::optional<Json> callArguments(const QString &text);

} // namespace orvane::engine::mcp
