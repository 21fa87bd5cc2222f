/*
 * Bytes from each client connection collect in a buffer of their own until a whole request is
 * there; it is then cut out, recorded, shown to the observer and given to the responder if one is
 * set, else paired with the next scripted reply or the fallback. One function writes the reply and
 * acts out its fault. Everything is driven by Qt signals, so a test needs a running event loop,
 * and has to set up its replies before the request is read.
 */
#pragma once

// A tiny HTTP/1.1 server on a free loopback port that answers from a script,
// with faults on demand: dropped connections, answers that never come, bodies
// that trickle in or stop halfway, raw bytes in any charset. Every request is
// recorded byte for byte for the tests to inspect.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvane::testing {

struct ScriptedRequest {
    QByteArray method;
    QByteArray path;                      // below the base path, e.g. "/tasks/t1"
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    // A missing field and an empty one both give an empty value here; hasHeader() tells them
    // apart.
    [[nodiscard]] QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    [[nodiscard]] bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
};

struct ScriptedReply {
    enum class Fault {
        None,
        Drop,        // close the connection without a word
        Hang,        // never answer
        DropMidBody, // send the headers and half the body, then close
        Slow,        // send the body one byte per tick
    };

    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    Fault fault = Fault::None;
    int tickMs = 0;                       // for Slow
    QMap<QByteArray, QByteArray> headers; // more header fields, e.g. Retry-After

    static ScriptedReply json(int status, const QByteArray &body)
    {
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    }
    static ScriptedReply raw(int status, const QByteArray &contentType, const QByteArray &body)
    {
        ScriptedReply reply;
        reply.status = status;
        reply.contentType = contentType;
        reply.body = body;
        return reply;
    }
    // The 46-byte body matters only to the faults that send one: DropMidBody announces 46 bytes
    // and delivers 23, Slow delivers all 46 one by one.
    static ScriptedReply withFault(Fault fault, int tickMs = 0)
    {
        ScriptedReply reply;
        reply.fault = fault;
        reply.tickMs = tickMs;
        reply.body = "{\"slow\": \"body that arrives a byte at a time\"}";
        return reply;
    }
};

class ScriptedHttpServer : public QObject
{
public:
    explicit ScriptedHttpServer(QByteArray basePath = "/api/v1", QObject *parent = nullptr)
        : QObject(parent)
        , m_basePath(std::move(basePath))
    {
        // Port 0 lets the system pick a free port. A failed listen shows only in isListening().
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Owned by this object instead of m_server, so that open sockets are deleted in
                // ~QObject, after its incoming connections are cut. As children of m_server they
                // would signal destroyed while m_buffers is already gone.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The pointer serves only as a key here. Without the removal, a later socket at
                // the same address would inherit leftover bytes.
                QObject::connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
            }
        });
    }

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromLatin1(m_basePath);
    }

    // Answers in order; when the script runs out, the fallback answers.
    void enqueue(const ScriptedReply &reply) { m_script.append(reply); }
    void enqueue(const QList<ScriptedReply> &replies) { m_script.append(replies); }
    void setFallback(const ScriptedReply &reply) { m_fallback = reply; }
    // Runs when a request has arrived, before it is answered.
    void setObserver(std::function<void(const ScriptedRequest &)> observer) { m_observer = std::move(observer); }
    // Answers each request instead of the script, now or later: the responder
    // calls `answer` when it likes (a held answer).
    using Answer = std::function<void(const ScriptedReply &)>;
    // While a responder is set, the script and the fallback stay untouched. An answer called after
    // its client has gone does nothing.
    void setResponder(std::function<void(const ScriptedRequest &, Answer answer)> responder)
    {
        m_responder = std::move(responder);
    }

    [[nodiscard]] const QList<ScriptedRequest> &requests() const { return m_requests; }
    [[nodiscard]] qsizetype requestCount() const { return m_requests.size(); }

private:
    // Called for any piece of data: a request may come in several reads, and one read may hold
    // several requests, hence the loop.
    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            ScriptedRequest request;
            // With the default base path, "GET /api/v1/tasks/t1 HTTP/1.1" gives the method "GET"
            // and the path "/tasks/t1". A path outside the base is kept whole, and a query string
            // stays in it.
            const QList<QByteArray> start = lines.first().trimmed().split(' ');
            request.method = start.value(0);
            request.path = start.value(1);
            if (request.path.startsWith(m_basePath)) {
                request.path = request.path.mid(m_basePath.size());
            }
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0) {
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
                }
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With headerEnd 120 and a length of 30, 154
            // bytes are needed; until then nothing is removed and the next read parses the headers
            // again.
            if (buffer.size() < headerEnd + 4 + length) {
                return;
            }
            request.body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            // Recorded before the callbacks run, so an observer already finds this request in
            // requests().
            m_requests.append(request);
            if (m_observer) {
                m_observer(request);
            }
            if (m_responder) {
                // The answer may be called long after the socket was deleted; the guard is null by
                // then.
                QPointer<QTcpSocket> guard(socket);
                m_responder(request, [this, guard](const ScriptedReply &reply) {
                    if (guard) {
                        answer(guard, reply);
                    }
                });
                continue;
            }
            answer(socket, m_script.isEmpty() ? m_fallback : m_script.takeFirst());
        }
    }

    // The length is passed separately so that a fault can announce a full body before sending only
    // part of it.
    static QByteArray head(const ScriptedReply &reply, qsizetype length)
    {
        QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        if (!reply.contentType.isEmpty()) {
            text += "Content-Type: " + reply.contentType + "\r\n";
        }
        for (auto it = reply.headers.cbegin(); it != reply.headers.cend(); ++it) {
            text += it.key() + ": " + it.value() + "\r\n";
        }
        text += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        return text;
    }

    void answer(QTcpSocket *socket, const ScriptedReply &reply)
    {
        switch (reply.fault) {
        case ScriptedReply::Fault::Hang:
            // The socket stays open, so the client waits until its own timeout or until this
            // server is destroyed.
            return;
        case ScriptedReply::Fault::Drop:
            socket->abort();
            return;
        case ScriptedReply::Fault::DropMidBody:
            socket->write(head(reply, reply.body.size()) + reply.body.left(reply.body.size() / 2));
            socket->flush();
            // Closes only after the pending bytes are written, unlike abort() above, which
            // discards them.
            socket->disconnectFromHost();
            return;
        case ScriptedReply::Fault::Slow: {
            socket->write(head(reply, reply.body.size()));
            // A child of the socket, so the ticking ends with the connection. The body is copied
            // and the counter shared because both outlive this call.
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QPointer<QTcpSocket> guard(socket);
            const QByteArray body = reply.body;
            QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body] {
                // After the last byte only the timer stops; the client knows from Content-Length
                // that the body is complete.
                if (!guard || *sent >= body.size()) {
                    timer->stop();
                    return;
                }
                guard->write(body.mid(*sent, 1));
                ++*sent;
            });
            timer->start(reply.tickMs);
            return;
        }
        case ScriptedReply::Fault::None:
            socket->write(head(reply, reply.body.size()) + reply.body);
            socket->disconnectFromHost();
            return;
        }
    }

    QByteArray m_basePath;
    QTcpServer m_server;
    QList<ScriptedReply> m_script;
    ScriptedReply m_fallback = ScriptedReply::json(404, "{\"error\":\"no scripted answer\"}");
    std::function<void(const ScriptedRequest &)> m_observer;
    std::function<void(const ScriptedRequest &, Answer)> m_responder;
    QList<ScriptedRequest> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace orvane::testing
