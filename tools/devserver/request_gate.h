#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

namespace orvane::devserver {

// The limits the gate holds every request to before Qt HttpServer reads it.
struct GateLimits {
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 maxProxyBodyBytes = 8 * 1024 * 1024;
    int idleTimeoutMs = 10000;
};

// An answer the gate gives instead of the server: status and the text of {"error": ...}.
struct Refusal {
    int status = 400;
    const char *message = "bad request";
};

// Follows the bytes of one connection request by request and finds where each request ends, as Qt HttpServer's
// reader will. It accepts only requests whose framing that reader reads the same way (one Content-Length of
// digits or "Transfer-Encoding: chunked", well-formed header lines within its limits); anything else is refused,
// so the two never disagree about where a body ends.
class RequestFraming
{
public:
    explicit RequestFraming(const GateLimits &limits)
        : m_limits(limits)
    {
    }

    // Reads the next bytes of the stream; a refusal once the request they belong to breaks a rule.
    std::optional<Refusal> feed(QByteArrayView bytes);

    // Requests read to their end so far.
    [[nodiscard]] qint64 completed() const { return m_completed; }
    // Some bytes of a request that has not ended have arrived.
    [[nodiscard]] bool midRequest() const { return m_state != State::Idle; }
    // A chunked request ended: the reader's way through chunks is its own, so nothing may follow on this
    // connection.
    [[nodiscard]] bool closed() const { return m_closed; }

    static constexpr qsizetype kMaxRequestLine = 8 * 1024;
    static constexpr qsizetype kMaxHead = 64 * 1024;
    // Qt's header reader gives up (and then reads no body) beyond these.
    static constexpr int kMaxHeaderFields = 100;
    static constexpr qsizetype kMaxHeaderField = 8 * 1024;

private:
    enum class State { Idle, RequestLine, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, LastChunkEnd };

    std::optional<Refusal> endRequestLine();
    std::optional<Refusal> endHead();
    void finishRequest();

    GateLimits m_limits;
    State m_state = State::Idle;
    QByteArray m_line;
    QByteArray m_head;
    qint64 m_limit = 0;
    qint64 m_bodyLeft = 0;
    qint64 m_bodyRead = 0;
    qint64 m_completed = 0;
    bool m_closed = false;
};

// Accepts connections for Qt HttpServer and puts a ConnectionGuard on each before handing it over.
class RequestGate : public QTcpServer
{
    Q_OBJECT

public:
    RequestGate(const GateLimits &limits, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    GateLimits m_limits;
};

} // namespace orvane::devserver
