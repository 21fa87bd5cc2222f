#pragma once

// Starts the real orvane-devserver on a free loopback port with its own data directory and talks HTTP to it.

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace orvane::testing {

inline QString serverBinary()
{
    return QStringLiteral(ORVANE_BIN_DIR "/orvane-devserver");
}

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray raw;
    QJsonDocument json;

    [[nodiscard]] QJsonObject object() const { return json.object(); }
    [[nodiscard]] QJsonArray array() const { return json.array(); }
    [[nodiscard]] QString errorText() const { return json.object().value(QStringLiteral("error")).toString(); }
};

class DevServer
{
public:
    explicit DevServer(QString dataDir = {})
        : m_dataDir(std::move(dataDir))
    {
        if (m_dataDir.isEmpty())
            m_dataDir = m_tmp.path() + QStringLiteral("/data");
    }
    ~DevServer() { stop(); }

    // Throws the request log (a line per request on standard error) away instead of collecting it in memory:
    // for runs of many thousands of requests. Set before start().
    bool discardRequestLog = false;

    // Returns false (with the server's output in lastOutput) when it does not come up within 20 s.
    bool start(const QStringList &extra = {})
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(serverBinary());
        m_process->setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                            m_dataDir}
                                + extra);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        if (discardRequestLog)
            m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->start();
        if (!m_process->waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < 20000) {
            if (m_process->canReadLine() || m_process->waitForReadyRead(200)) {
                out += m_process->readAllStandardOutput();
                const qsizetype at = out.indexOf("listening on ");
                const qsizetype end = out.indexOf('\n', at);
                if (at >= 0 && end > at) {
                    m_apiBase = QString::fromUtf8(out.mid(at + 13, end - at - 13)).trimmed();
                    return true;
                }
            }
            if (m_process->state() == QProcess::NotRunning)
                break;
        }
        lastOutput = out + m_process->readAllStandardError();
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    // What the server has written to standard error so far (its request log) that no one has taken yet.
    QByteArray takeLog() { return m_process ? m_process->readAllStandardError() : QByteArray(); }

    [[nodiscard]] QString api() const { return m_apiBase; }
    [[nodiscard]] QString dataDir() const { return m_dataDir; }
    [[nodiscard]] qint64 processId() const { return m_process ? m_process->processId() : 0; }
    [[nodiscard]] bool running() const { return m_process && m_process->state() == QProcess::Running; }

    // Starts with these members in a --config file (flags in `extra` win over them).
    bool startWithConfig(const QJsonObject &config, const QStringList &extra = {})
    {
        QFile file(m_tmp.path() + QStringLiteral("/config.json"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(config).toJson());
        file.close();
        return start(QStringList{QStringLiteral("--config"), file.fileName()} + extra);
    }

    // Runs `orvane-devserver --data DIR admin ...` to completion; returns its JSON output.
    QJsonDocument admin(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess process;
        process.start(serverBinary(), QStringList{QStringLiteral("--data"), m_dataDir, QStringLiteral("admin")} + args);
        process.waitForFinished(30000);
        if (exitCode)
            *exitCode = process.exitCode();
        return QJsonDocument::fromJson(process.readAllStandardOutput());
    }

    QByteArray lastOutput;

private:
    QTemporaryDir m_tmp;
    QString m_dataDir;
    QString m_apiBase;
    std::unique_ptr<QProcess> m_process;
};

class Http
{
public:
    // Starts a request; the caller waits for it with finish().
    QNetworkReply *begin(const QByteArray &method, const QString &url, const QByteArray &body = {},
                         const QString &token = {})
    {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(30000);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return m_nam.sendCustomRequest(request, method, body);
    }

    static Answer finish(QNetworkReply *reply)
    {
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(30000);
        }
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.raw = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.raw);
        reply->deleteLater();
        return answer;
    }

    Answer call(const QByteArray &method, const QString &url, const QByteArray &body = {}, const QString &token = {})
    {
        return finish(begin(method, url, body, token));
    }

    Answer call(const QByteArray &method, const QString &url, const QJsonObject &body, const QString &token = {})
    {
        return call(method, url, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    }

private:
    QNetworkAccessManager m_nam;
};

struct Account {
    QString access;
    QString refresh;
    QString email;
};

inline const QString kPassword = QStringLiteral("Str0ng-Passw0rd!");

inline Account registerUser(Http &http, const DevServer &server, const QString &email)
{
    const Answer answer =
        http.call("POST", server.api() + QStringLiteral("/auth/register"),
                  QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}});
    return Account{answer.object().value(QStringLiteral("access_token")).toString(),
                   answer.object().value(QStringLiteral("refresh_token")).toString(), email};
}

inline QString createProject(Http &http, const DevServer &server, const Account &session, const QString &title)
{
    const Answer answer = http.call("POST", server.api() + QStringLiteral("/projects"),
                                    QJsonObject{{QStringLiteral("title"), title},
                                                {QStringLiteral("description"), QString()},
                                                {QStringLiteral("type"), QStringLiteral("local_windows_app")}},
                                    session.access);
    return answer.object().value(QStringLiteral("project")).toObject().value(QStringLiteral("id")).toString();
}

inline QString createTask(Http &http, const DevServer &server, const Account &session, const QString &projectId,
                          const QString &title)
{
    const Answer answer =
        http.call("POST", server.api() + QStringLiteral("/projects/") + projectId + QStringLiteral("/tasks"),
                  QJsonObject{{QStringLiteral("title"), title},
                              {QStringLiteral("description"), QString()},
                              {QStringLiteral("task_mode"), QStringLiteral("chat")}},
                  session.access);
    return answer.object().value(QStringLiteral("task")).toObject().value(QStringLiteral("id")).toString();
}

// The smallest reserve the client sends (a read-only "message" run), below which the devserver refuses a run.
inline constexpr qint64 kSmallestReserve = 1500;

// The body the desktop client sends to create a local run. The client never reserves less than
// kSmallestReserve, so a smaller reserve is raised to it: callers that need just some run pass 0. Tests of the
// minimum itself write their bodies by hand.
inline QJsonObject localRunBody(const QString &prompt, qint64 reserve, const QString &taskId = {},
                                const QString &taskMessage = {}, const QString &mode = QStringLiteral("chat"),
                                const QString &workspace = {})
{
    QJsonObject body{{QStringLiteral("prompt"), prompt},
                     {QStringLiteral("workspace_path"), workspace},
                     {QStringLiteral("reserve_amount_rub"), std::max(reserve, kSmallestReserve)},
                     {QStringLiteral("max_budget_usd"), QStringLiteral("3.00")},
                     {QStringLiteral("max_turns"), 24},
                     {QStringLiteral("title"), QStringLiteral("Чат Orvane: тест")}};
    if (!taskId.isEmpty())
        body.insert(QStringLiteral("task_id"), taskId);
    if (!taskMessage.isEmpty())
        body.insert(QStringLiteral("task_message"), taskMessage);
    body.insert(QStringLiteral("task_run_mode"), mode);
    return body;
}

// Creates a local run of the project; the answer carries its credentials.
inline Answer createLocalRun(Http &http, const DevServer &server, const Account &account, const QString &projectId,
                             const QJsonObject &body = localRunBody(QStringLiteral("x"), 0))
{
    return http.call("POST", server.api() + QStringLiteral("/projects/%1/local-runs").arg(projectId), body,
                     account.access);
}

// One model request through a run's proxy, with the run's own token.
inline Answer askProxy(Http &http, const QJsonObject &run, const QByteArray &request)
{
    return http.call("POST", run.value(QStringLiteral("proxy_base_url")).toString() + QStringLiteral("/v1/responses"),
                     request, run.value(QStringLiteral("proxy_token")).toString());
}

inline Answer askProxy(Http &http, const QJsonObject &run, const QJsonObject &request)
{
    return askProxy(http, run, QJsonDocument(request).toJson(QJsonDocument::Compact));
}

} // namespace orvane::testing
