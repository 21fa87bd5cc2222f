#pragma once

// The two ways the engine reaches an MCP server: a child process speaking
// JSON-RPC on its standard streams, one message a line, and the streamable
// HTTP transport (POST per message, answers as JSON or server-sent events).

#include "core/json_value.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <sys/types.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvane::engine::mcp {

class Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the connection; a failure comes as broken().
    virtual void open() = 0;
    // Sends one message; answers come as messageReceived().
    virtual void send(const Json &message) = 0;
    // The request with this id is given up (its time ran out): stop waiting for it.
    virtual void forget(const Json &id) { Q_UNUSED(id) }
    // Ends the connection within a few seconds, whatever the server does.
    virtual void close() = 0;
    // The first step of close() alone, so that several servers can wind down at once.
    virtual void closeInput() { }
    // After initialize: the version every later HTTP request names.
    virtual void setProtocolVersion(const QString &version) { Q_UNUSED(version) }

Q_SIGNALS:
    void messageReceived(const orvane::Json &message);
    // A line or body that is not JSON-RPC.
    void garbageReceived(const QString &text);
    // The exchange that carried this request failed; its answer will not come.
    void requestFailed(const orvane::Json &id, const QString &reason);
    // Nothing more will arrive.
    void broken(const QString &reason);
};

// Process groups of the running stdio servers, so that a termination signal to
// the engine can take them down with it (async-signal-safe).
void killAllServerGroups();

class StdioTransport : public Transport
{
    Q_OBJECT
public:
    StdioTransport(QString command, QStringList args, QString workingDirectory, QProcessEnvironment environment,
                   QObject *parent = nullptr);
    ~StdioTransport() override;

    void open() override;
    void send(const Json &message) override;
    void close() override;
    void closeInput() override;

    // The last lines the server wrote on its standard error, for a warning.
    [[nodiscard]] QString stderrTail() const;
    [[nodiscard]] qint64 processId() const { return m_pid; }

private:
    void readOutput();
    void readErrors();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void signalGroup(int signal) const;
    void forgetGroup();

    QString m_command;
    QStringList m_args;
    QString m_workingDirectory;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_outBuffer;
    QByteArray m_errBuffer;
    QStringList m_errTail;
    pid_t m_pid = 0;
    bool m_closing = false;
    bool m_broken = false;
};

class HttpTransport : public Transport
{
    Q_OBJECT
public:
    HttpTransport(QString url, QString bearerToken, QObject *parent = nullptr);
    ~HttpTransport() override;

    void open() override;
    void send(const Json &message) override;
    void forget(const Json &id) override;
    void close() override;
    void setProtocolVersion(const QString &version) override { m_protocolVersion = version; }

    [[nodiscard]] QString sessionId() const { return m_sessionId; }

private:
    struct Exchange;
    void startPost(const Json &message);
    void startResume(const std::shared_ptr<Exchange> &exchange);
    void watch(const std::shared_ptr<Exchange> &exchange, QNetworkReply *reply);
    void readStream(const std::shared_ptr<Exchange> &exchange);
    void finishReply(const std::shared_ptr<Exchange> &exchange);
    void deliver(const std::shared_ptr<Exchange> &exchange, const QByteArray &body);
    void fail(const std::shared_ptr<Exchange> &exchange, const QString &reason);
    [[nodiscard]] QNetworkRequest baseRequest() const;

    QString m_url;
    QString m_bearerToken;
    QString m_sessionId;
    QString m_protocolVersion;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QList<std::shared_ptr<Exchange>> m_exchanges;
    bool m_closed = false;
};

} // namespace orvane::engine::mcp
