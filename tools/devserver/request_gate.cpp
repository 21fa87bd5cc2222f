#include "request_gate.h"

#include "common.h"

#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace orvane::devserver {

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Digits only, so that Qt's own reading of the value gives the same number.
std::optional<qint64> decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

const Refusal kTooLarge{413, "request body too large"};
const Refusal kMalformed{400, "malformed request"};

// Watches one connection for the gate. Its slot runs before Qt's reader on every readyRead and sees each byte
// once: bytes still unread after the reader ran are skipped on the next round. A request that breaks a limit is
// answered here and the rest of the connection is read away unseen, so Qt never buffers it.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, const GateLimits &limits)
        : QObject(socket)
        , m_socket(socket)
        , m_framing(limits)
        , m_idleTimeoutMs(limits.idleTimeoutMs)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::beforeReader);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
        m_timer.start(m_idleTimeoutMs);
    }

    // Call once Qt's reader is connected to the socket: this slot runs after it.
    void followReader() { connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGuard::afterReader); }

private:
    void beforeReader()
    {
        if (m_refused) {
            drain();
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        if (available < m_seenUnread) {
            // Someone read past the reader's bytes: the count is lost, so the connection cannot be followed.
            std::fprintf(stderr, "gate: lost the request boundaries of a connection; closing it\n");
            refuse(Refusal{0, nullptr});
            return;
        }
        if (available > m_seenUnread) {
            const QByteArray unread = m_socket->peek(available);
            const bool wasMidRequest = m_framing.midRequest();
            const qint64 before = m_framing.completed();
            if (auto refusal = m_framing.feed(QByteArrayView(unread).sliced(m_seenUnread))) {
                refuse(*refusal);
                return;
            }
            if (m_framing.completed() > before) {
                m_awaitingAnswer = true;
                m_timer.stop();
            } else if (!wasMidRequest && m_framing.midRequest() && !m_awaitingAnswer) {
                // The first bytes of a request: it gets the whole timeout to arrive.
                m_timer.start(m_idleTimeoutMs);
            }
        }
        m_seenUnread = available;
    }

    void afterReader()
    {
        if (!m_refused)
            m_seenUnread = m_socket->bytesAvailable();
    }

    void written()
    {
        if (m_refused || m_socket->bytesToWrite() > 0 || !m_awaitingAnswer)
            return;
        m_awaitingAnswer = false;
        if (m_framing.closed()) {
            m_socket->disconnectFromHost();
            return;
        }
        m_timer.start(m_idleTimeoutMs);
    }

    void timedOut()
    {
        if (m_refused) {
            m_socket->abort();
            return;
        }
        if (m_awaitingAnswer)
            return;
        if (m_framing.midRequest()) {
            refuse(Refusal{408, "request timeout"});
            return;
        }
        // Idle between requests: a plain close, which clients expect of a kept-alive connection.
        m_socket->disconnectFromHost();
    }

    // Answers (unless an answer of the server is still due, which must not be interleaved) and then reads the
    // connection away until the peer leaves or the timeout passes.
    void refuse(const Refusal &refusal)
    {
        m_refused = true;
        drain();
        if (refusal.status != 0 && !m_awaitingAnswer) {
            const QByteArray body = QByteArrayLiteral("{\"error\": \"") + refusal.message + QByteArrayLiteral("\"}");
            m_socket->write("HTTP/1.1 " + QByteArray::number(refusal.status) + " " + reason(refusal.status)
                            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\nConnection: close\r\n\r\n" + body);
            // Like the request log, without method or path: the request may not have got that far.
            std::fprintf(stderr, "%s gate -> %d (%s)\n", qPrintable(nowIso()), refusal.status, refusal.message);
        }
        m_timer.start(m_idleTimeoutMs);
    }

    void drain()
    {
        // Qt's reader keeps what it reads in a transaction until its request is complete; bytes skipped inside
        // it would be kept too.
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->skip(m_socket->bytesAvailable());
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        default:
            return "Error";
        }
    }

    QTcpSocket *m_socket;
    RequestFraming m_framing;
    QTimer m_timer;
    int m_idleTimeoutMs;
    qint64 m_seenUnread = 0;
    bool m_awaitingAnswer = false;
    bool m_refused = false;
};

} // namespace

std::optional<Refusal> RequestFraming::feed(QByteArrayView bytes)
{
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    // The bytes from `at` up to and including the next line feed, or to the end.
    const auto takeLine = [&](QByteArray &into) {
        const char *start = bytes.data() + at;
        const void *lineFeed = std::memchr(start, '\n', static_cast<size_t>(size - at));
        const qsizetype length = lineFeed ? static_cast<const char *>(lineFeed) - start + 1 : size - at;
        into.append(start, length);
        at += length;
        return lineFeed != nullptr;
    };
    while (at < size) {
        if (m_closed)
            return Refusal{0, nullptr};
        switch (m_state) {
        case State::Idle: {
            // Qt's reader skips blanks and line ends left between requests.
            const char c = bytes[at];
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v') {
                ++at;
                break;
            }
            m_line.clear();
            m_state = State::RequestLine;
            break;
        }
        case State::RequestLine: {
            const bool ended = takeLine(m_line);
            if (withoutLineEnd(m_line).size() > kMaxRequestLine)
                return Refusal{414, "request line too long"};
            if (ended) {
                if (auto refusal = endRequestLine())
                    return refusal;
            }
            break;
        }
        case State::Head: {
            const bool ended = takeLine(m_head);
            if (m_head.size() > kMaxHead)
                return Refusal{431, "request header fields too large"};
            if (ended && (m_head == "\n" || m_head == "\r\n" || m_head.endsWith("\n\r\n") || m_head.endsWith("\n\n"))) {
                if (auto refusal = endHead())
                    return refusal;
            }
            break;
        }
        case State::Body: {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(m_bodyLeft, size - at));
            at += take;
            m_bodyLeft -= take;
            if (m_bodyLeft == 0)
                finishRequest();
            break;
        }
        case State::ChunkSize: {
            const bool ended = takeLine(m_line);
            if (m_line.size() > 1024)
                return kMalformed;
            if (!ended)
                break;
            QByteArrayView sizeText = withoutLineEnd(m_line);
            const qsizetype extension = sizeText.indexOf(';');
            if (extension >= 0)
                sizeText = sizeText.first(extension);
            const auto chunk = hexadecimal(sizeText.trimmed());
            if (!chunk)
                return kMalformed;
            m_line.clear();
            if (*chunk == 0) {
                m_state = State::LastChunkEnd;
                break;
            }
            m_bodyRead += *chunk;
            if (m_bodyRead > m_limit)
                return kTooLarge;
            m_bodyLeft = *chunk;
            m_state = State::ChunkData;
            break;
        }
        case State::ChunkData: {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(m_bodyLeft, size - at));
            at += take;
            m_bodyLeft -= take;
            if (m_bodyLeft == 0)
                m_state = State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd:
        case State::LastChunkEnd: {
            // A chunk ends with CRLF (or a bare LF); after the last one, trailers are not read.
            const char c = bytes[at++];
            if (c == '\r' && m_line.isEmpty()) {
                m_line.append(c);
                break;
            }
            if (c != '\n')
                return kMalformed;
            m_line.clear();
            if (m_state == State::ChunkDataEnd) {
                m_state = State::ChunkSize;
            } else {
                finishRequest();
                m_closed = true;
            }
            break;
        }
        }
    }
    return std::nullopt;
}

std::optional<Refusal> RequestFraming::endRequestLine()
{
    const QByteArrayView line = withoutLineEnd(m_line);
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype secondSpace = firstSpace > 0 ? line.indexOf(' ', firstSpace + 1) : -1;
    if (firstSpace <= 0 || secondSpace <= firstSpace + 1)
        return kMalformed;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(secondSpace + 1);
    for (const char c : method) {
        if (c < 'A' || c > 'Z')
            return kMalformed;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return kMalformed;
    const qsizetype query = target.indexOf('?');
    const QByteArrayView path = query >= 0 ? target.first(query) : target;
    m_limit = path.startsWith("/proxy/") ? m_limits.maxProxyBodyBytes : m_limits.maxBodyBytes;
    m_line.clear();
    m_head.clear();
    m_state = State::Head;
    return std::nullopt;
}

std::optional<Refusal> RequestFraming::endHead()
{
    std::optional<qint64> length;
    bool chunked = false;
    int fields = 0;
    QByteArrayView rest(m_head);
    while (!rest.isEmpty()) {
        const qsizetype lineFeed = rest.indexOf('\n');
        const QByteArrayView line = withoutLineEnd(rest.first(lineFeed + 1));
        rest = rest.sliced(lineFeed + 1);
        if (line.isEmpty())
            break; // the blank line that ends the head
        // Folded lines and lines without a name are read differently by different readers.
        const qsizetype colon = line.indexOf(':');
        if (line.startsWith(' ') || line.startsWith('\t') || colon <= 0)
            return kMalformed;
        const QByteArrayView name = line.first(colon);
        for (const char c : name) {
            if (!isTokenChar(c))
                return kMalformed;
        }
        if (++fields > kMaxHeaderFields || line.size() > kMaxHeaderField)
            return Refusal{431, "request header fields too large"};
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            const auto declared = decimal(value);
            if (!declared || length)
                return kMalformed;
            length = declared;
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            if (chunked || value.compare("chunked", Qt::CaseInsensitive) != 0)
                return Refusal{501, "transfer encoding not supported"};
            chunked = true;
        }
    }
    if (chunked && length)
        return kMalformed;
    m_bodyRead = 0;
    m_line.clear();
    if (chunked) {
        m_state = State::ChunkSize;
        return std::nullopt;
    }
    if (length.value_or(0) > m_limit)
        return kTooLarge;
    m_bodyLeft = length.value_or(0);
    if (m_bodyLeft > 0)
        m_state = State::Body;
    else
        finishRequest();
    return std::nullopt;
}

void RequestFraming::finishRequest()
{
    ++m_completed;
    m_state = State::Idle;
    m_line.clear();
    m_head.clear();
}

RequestGate::RequestGate(const GateLimits &limits, QObject *parent)
    : QTcpServer(parent)
    , m_limits(limits)
{
}

void RequestGate::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto *guard = new ConnectionGuard(socket, m_limits);
    // Qt HttpServer takes the socket and connects its reader while this signal is delivered, so the guard's
    // second slot lands behind that reader.
    addPendingConnection(socket);
    if (hasPendingConnections()) {
        std::fprintf(stderr, "gate: the HTTP server did not take a connection\n");
        while (QTcpSocket *left = nextPendingConnection())
            left->deleteLater();
        return;
    }
    guard->followReader();
}

} // namespace orvane::devserver
