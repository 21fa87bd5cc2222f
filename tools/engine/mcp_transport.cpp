/*
 * Carries JSON-RPC messages between the engine and a tool server, over the pipes of a child
 * process or over HTTP POSTs whose answers may arrive as event streams. Both transports take
 * messages through send() and report through signals: messageReceived for what parses,
 * garbageReceived for what does not, broken when the server cannot be used. The HTTP side also
 * emits requestFailed for a single request, since each message is an exchange of its own that can
 * fail alone. Handlers run inside these signals and may close the transport or forget a request,
 * so state is set before emitting and checked again afterwards. A process-wide table of process
 * groups lets running stdio servers be killed without reaching their transport objects.
 */
#include "mcp_transport.h"

#include "mcp_protocol.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QUrl>

#include <array>
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvane::engine::mcp {

namespace {

// A server gets this long to leave after its input closed, and again after a terminate.
constexpr int kInputGraceMs = 3000;
constexpr int kGraceMs = 2000;
// Bounds the unfinished line kept in memory, so a server that never sends LF cannot grow the
// buffer without end.
constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;
constexpr int kStderrTailLines = 3;
constexpr int kDefaultRetryMs = 1000;
// Counts resumes, not closes: the POST's stream and five resumed ones may close, so the sixth
// close fails the request.
constexpr int kMaxResumes = 5;

// Process groups of the stdio servers that are running.
std::array<std::atomic<pid_t>, 64> g_serverGroups{};

// Claims the first slot holding 0 by compare-and-exchange, so no lock is needed. A failed exchange
// overwrites `empty` with the slot's value, which is why it is declared afresh for each slot.
void rememberGroup(pid_t group)
{
    for (auto &slot : g_serverGroups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) {
            return;
        }
    }
}

// Frees the slot only if it still holds this group. A group that was already dropped matches no
// slot, so a repeated call changes nothing.
void dropGroup(pid_t group)
{
    for (auto &slot : g_serverGroups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

// Collapses line breaks and runs of spaces into single spaces, so the text fits a one-line
// warning. The dots come on top of the limit: a limit of 200 gives at most 203 characters.
QString clipped(const QString &text, qsizetype limit = 300)
{
    const QString simple = text.simplified();
    return simple.size() > limit ? simple.left(limit) + QStringLiteral("...") : simple;
}

// The absolute path of the program the server's own search path finds.
QString resolveProgram(const QString &command, const QProcessEnvironment &environment)
{
    // A command with a path separator is not searched for. If it does not exist, starting the
    // process fails and errorOccurred tells it.
    if (command.contains(u'/') || command.contains(u'\\')) {
        return command;
    }
    QString path = environment.value(QStringLiteral("PATH"));
    if (path.isEmpty()) {
        path = environment.value(QStringLiteral("Path"));
    }
    const QStringList folders = path.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(command, folders);
}

} // namespace

// Takes no lock and allocates nothing: it reads each atomic slot and signals the group by its
// negated id.
void killAllServerGroups()
{
#ifdef Q_OS_UNIX
    for (auto &slot : g_serverGroups) {
        const pid_t group = slot.load();
        // Empty slots must be skipped, because kill with 0 would hit the engine's own process
        // group.
        if (group > 0) {
            ::kill(-group, SIGKILL);
        }
    }
#endif
}

// --- stdio -------------------------------------------------------------------

StdioTransport::StdioTransport(QString command, QStringList args, QString workingDirectory,
                               QProcessEnvironment environment, QObject *parent)
    : Transport(parent)
    , m_command(std::move(command))
    , m_args(std::move(args))
    , m_workingDirectory(std::move(workingDirectory))
    , m_environment(std::move(environment))
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &StdioTransport::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &StdioTransport::readErrors);
    connect(&m_process, &QProcess::finished, this, &StdioTransport::onFinished);
    // Only a failed start is handled here, as it brings no finished signal. A crash of a running
    // server also raises errorOccurred, but onFinished reports that one with its reason.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !m_broken) {
            m_broken = true;
            Q_EMIT broken(QStringLiteral("cannot start `%1`: %2").arg(m_command, m_process.errorString()));
        }
    });
}

StdioTransport::~StdioTransport()
{
    // Can block for as long as close() waits, about seven seconds for a server that ignores
    // everything but the kill.
    close();
}

void StdioTransport::open()
{
    const QString program = resolveProgram(m_command, m_environment);
    if (program.isEmpty()) {
        // Set before the signal, so a handler that calls send() at once finds the transport
        // unusable. The signal can come before open() returns.
        m_broken = true;
        Q_EMIT broken(QStringLiteral("cannot start `%1`: no such program on the search path").arg(m_command));
        return;
    }
    m_process.setProgram(program);
    m_process.setArguments(m_args);
    m_process.setWorkingDirectory(m_workingDirectory);
    m_process.setProcessEnvironment(m_environment);
#ifdef Q_OS_UNIX
    // Its own process group: a server started through npx or a shell is a tree,
    // and the whole tree must go when the server is stopped.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    m_process.start();
    // Blocks for up to ten seconds. On Unix the child made itself a group leader, so its process
    // id is also the group id that is remembered here.
    if (m_process.waitForStarted(10000)) {
        m_pid = pid_t(m_process.processId());
        rememberGroup(m_pid);
    }
}

void StdioTransport::send(const Json &message)
{
    // A message that can no longer be delivered is dropped silently; the broken signal or the
    // caller's own close() is what tells of the end.
    if (m_broken || m_closing || m_process.state() != QProcess::Running) {
        return;
    }
    // Without indentation the dump holds no raw line break, since those inside strings are
    // escaped, so the LF ends exactly one message. Invalid UTF-8 is replaced instead of making
    // dump throw.
    const std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    m_process.write(line.data(), qint64(line.size()));
}

void StdioTransport::readOutput()
{
    m_outBuffer.append(m_process.readAllStandardOutput());
    // The lines leave the buffer before any is handled, so a handler that reads again finds only what is new.
    const std::vector<StdioLine> lines = takeStdioLines(m_outBuffer);
    // Only the unfinished line is left in the buffer now, so this measures one line and not the
    // amount read.
    const bool overlong = m_outBuffer.size() > kMaxLineBytes;
    if (overlong) {
        m_outBuffer.clear();
    }
    for (const StdioLine &line : lines) {
        if (line.garbage) {
            Q_EMIT garbageReceived(*line.garbage);
        }
        for (const Json &message : line.messages) {
            Q_EMIT messageReceived(message);
            // A handler may have let the process end meanwhile. Once broken has been emitted, the
            // remaining messages are dropped.
            if (m_broken) {
                return;
            }
        }
        if (m_broken) {
            return;
        }
    }
    if (overlong) {
        Q_EMIT garbageReceived(QStringLiteral("a line of more than 16 MiB"));
    }
}

void StdioTransport::readErrors()
{
    // The server's log: kept only for the warning that says why it stopped.
    m_errBuffer.append(m_process.readAllStandardError());
    // The last element is what follows the last LF, possibly empty, so the list always has one.
    // For "a\nb\nc" the loop takes "a" and "b", and "c" waits for its end.
    const QList<QByteArray> lines = m_errBuffer.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (!line.isEmpty()) {
            m_errTail << clipped(line, 200);
            while (m_errTail.size() > kStderrTailLines) {
                m_errTail.removeFirst();
            }
        }
    }
    // Caps an unfinished line at its last 4096 bytes, so a log without line ends stays small.
    m_errBuffer = lines.last().right(4096);
}

QString StdioTransport::stderrTail() const
{
    return m_errTail.join(QStringLiteral(" | "));
}

// Reads the last of the error output first, so the reason can quote it, as in "it exited with code
// 1 (first line | second line)". An exit during close() is expected and not reported, and an
// already broken transport does not report twice.
void StdioTransport::onFinished(int exitCode, QProcess::ExitStatus status)
{
    readErrors();
    forgetGroup();
    if (m_broken || m_closing) {
        return;
    }
    m_broken = true;
    QString reason = status == QProcess::CrashExit ? QStringLiteral("it stopped on a signal")
                                                   : QStringLiteral("it exited with code %1").arg(exitCode);
    const QString tail = stderrTail();
    if (!tail.isEmpty()) {
        reason += QStringLiteral(" (") + tail + u')';
    }
    Q_EMIT broken(reason);
}

void StdioTransport::signalGroup(int signal) const
{
#ifdef Q_OS_UNIX
    // Before a successful start there is no group, and a negated 0 would signal the engine's own.
    if (m_pid > 0) {
        ::kill(-m_pid, signal);
    }
#else
    Q_UNUSED(signal)
#endif
}

void StdioTransport::forgetGroup()
{
    // Leaves m_pid set: onFinished gets here during the waits in close(), which afterwards still
    // needs the id to find what remains of the group.
    if (m_pid > 0) {
        dropGroup(m_pid);
    }
}

// Gives the server its end of input and returns at once. The waiting and the signals are left to
// close(), which may follow.
void StdioTransport::closeInput()
{
    if (m_process.state() == QProcess::Running) {
        m_process.closeWriteChannel();
    }
}

void StdioTransport::close()
{
    if (m_closing) {
        return;
    }
    // Must precede the waits: waitForFinished runs onFinished, which would otherwise report the
    // wanted exit as a breakdown.
    m_closing = true;
    if (m_process.state() == QProcess::NotRunning) {
        forgetGroup();
        return;
    }
    // The protocol's order: end of input first, then a terminate, then a kill.
    m_process.closeWriteChannel();
    // The waits add up to at most 3000 + 2000 + 2000 ms.
    if (!m_process.waitForFinished(kInputGraceMs)) {
        // The group signal reaches the server's children on Unix; elsewhere it does nothing and
        // the process's own terminate does the work.
        signalGroup(SIGTERM);
        m_process.terminate();
        if (!m_process.waitForFinished(kGraceMs)) {
            signalGroup(SIGKILL);
            m_process.kill();
            m_process.waitForFinished(kGraceMs);
        }
    }
#ifdef Q_OS_UNIX
    // What the server left of its tree (a child of npx, say) goes with it.
    if (m_pid > 0 && ::kill(-m_pid, 0) == 0) {
        // Signal 0 in the condition sends nothing and only asks whether the group still has a
        // member. This terminate is not waited for.
        signalGroup(SIGTERM);
    }
#endif
    forgetGroup();
}

// --- streamable HTTP ---------------------------------------------------------

struct HttpTransport::Exchange {
    Json awaitedId; // the request whose answer this exchange brings; null for notifications and responses
    bool awaiting = false;
    bool answered = false;
    // Set before a reply is aborted or the exchange is dropped, so that callbacks still to come do
    // nothing.
    bool finished = false;
    bool resumed = false; // the current reply is a GET resuming the stream
    int resumes = 0;
    QPointer<QNetworkReply> reply;
    // One reader serves the POST and all its resumes, which keeps the last event id and the retry
    // delay from one stream to the next.
    SseReader sse;
    std::unique_ptr<QTimer> retryTimer;
};

HttpTransport::HttpTransport(QString url, QString bearerToken, QObject *parent)
    : Transport(parent)
    , m_url(std::move(url))
    , m_bearerToken(std::move(bearerToken))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
}

HttpTransport::~HttpTransport()
{
    close();
}

// Only checks the URL; nothing is sent until the first message.
void HttpTransport::open()
{
    const QUrl url(m_url);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
        Q_EMIT broken(QStringLiteral("`%1` is not an http(s) URL").arg(m_url));
    }
}

// The session and version headers are left out while their values are empty, as in the first
// request of a session.
QNetworkRequest HttpTransport::baseRequest() const
{
    QNetworkRequest request{QUrl(m_url)};
    if (!m_bearerToken.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + m_bearerToken.toUtf8());
    }
    if (!m_sessionId.isEmpty()) {
        request.setRawHeader("Mcp-Session-Id", m_sessionId.toUtf8());
    }
    if (!m_protocolVersion.isEmpty()) {
        request.setRawHeader("MCP-Protocol-Version", m_protocolVersion.toUtf8());
    }
    // Redirects would carry the token elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void HttpTransport::send(const Json &message)
{
    if (m_closed) {
        return;
    }
    startPost(message);
}

void HttpTransport::startPost(const Json &message)
{
    auto exchange = std::make_shared<Exchange>();
    // Only a request waits for an answer. For other kinds `awaiting` stays false, so their failure
    // emits no requestFailed.
    if (kindOf(message) == MessageKind::Request) {
        exchange->awaitedId = message["id"];
        exchange->awaiting = true;
    }
    QNetworkRequest request = baseRequest();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json, text/event-stream");
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    // This list owns the exchange while it is under way, since the reply's handlers hold only weak
    // references.
    m_exchanges.append(exchange);
    watch(exchange, m_network->post(request, QByteArray::fromStdString(body)));
}

void HttpTransport::startResume(const std::shared_ptr<Exchange> &exchange)
{
    // The retry timer leads here, and the transport may have been closed or the request forgotten
    // during the delay.
    if (m_closed || exchange->finished) {
        return;
    }
    QNetworkRequest request = baseRequest();
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Last-Event-ID", exchange->sse.lastEventId().toUtf8());
    exchange->resumed = true;
    ++exchange->resumes;
    watch(exchange, m_network->get(request));
}

void HttpTransport::watch(const std::shared_ptr<Exchange> &exchange, QNetworkReply *reply)
{
    exchange->reply = reply;
    const std::weak_ptr<Exchange> weak = exchange;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // The session begins with the answer to initialize; every later request names it.
        const QByteArray session = reply->rawHeader("Mcp-Session-Id");
        // The first session id stays; later answers do not replace it.
        if (m_sessionId.isEmpty() && !session.isEmpty()) {
            m_sessionId = QString::fromUtf8(session);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, weak] {
        if (auto exchange = weak.lock()) {
            readStream(exchange);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak, reply] {
        reply->deleteLater();
        auto exchange = weak.lock();
        // A reply that is no longer the exchange's current one must not end it. The reply itself
        // is deleted later, because its own signal is still running.
        if (exchange && exchange->reply == reply) {
            finishReply(exchange);
        }
    });
}

namespace {

// Compares only the beginning, so "text/event-stream; charset=utf-8" counts too.
bool isEventStream(QNetworkReply *reply)
{
    return reply->header(QNetworkRequest::ContentTypeHeader)
        .toString()
        .trimmed()
        .startsWith(u"text/event-stream", Qt::CaseInsensitive);
}

} // namespace

void HttpTransport::readStream(const std::shared_ptr<Exchange> &exchange)
{
    QNetworkReply *reply = exchange->reply;
    if (!reply || exchange->finished || !isEventStream(reply)) {
        return; // a JSON body is read whole when it is complete
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body of an error answer stays unread, so that finishReply can hand it whole to
    // httpFailure.
    if (status < 200 || status >= 300) {
        return;
    }
    for (const SseEvent &event : exchange->sse.feed(reply->readAll())) {
        if (event.type != u"message" || event.data.trimmed().isEmpty()) {
            continue; // a priming event (an id and a retry, no data) or one we do not know
        }
        deliver(exchange, event.data);
        // The handler of the message may have forgotten this request or closed the transport.
        if (exchange->finished) {
            return;
        }
    }
    if (exchange->awaiting && exchange->answered && exchange->resumed && exchange->reply) {
        // A resumed stream may stay open for later messages; ours has come.
        exchange->finished = true;
        // abort() emits finished at once; with the flag already set, finishReply returns without
        // doing anything.
        exchange->reply->abort();
        m_exchanges.removeAll(exchange);
    }
}

void HttpTransport::deliver(const std::shared_ptr<Exchange> &exchange, const QByteArray &body)
{
    const auto messages = messagesOf(body);
    if (!messages) {
        Q_EMIT garbageReceived(QString::fromUtf8(body.left(300)));
        return;
    }
    for (const Json &message : *messages) {
        if (kindOf(message) == MessageKind::Response) {
            // An answer may come on the stream of another request, so every waiting exchange is
            // compared. The one it belongs to then ends quietly when its own reply closes.
            for (const auto &other : m_exchanges) {
                if (other->awaiting && other->awaitedId == message["id"]) {
                    other->answered = true;
                }
            }
            if (exchange->awaiting && exchange->awaitedId == message["id"]) {
                exchange->answered = true;
            }
        }
        Q_EMIT messageReceived(message);
        if (m_closed) {
            return;
        }
    }
}

// Removes the exchange before emitting, so a handler that sends anew or closes finds the list in
// order. A request already answered is not reported as failed.
void HttpTransport::fail(const std::shared_ptr<Exchange> &exchange, const QString &reason)
{
    exchange->finished = true;
    m_exchanges.removeAll(exchange);
    if (exchange->awaiting && !exchange->answered) {
        Q_EMIT requestFailed(exchange->awaitedId, reason);
    }
}

void HttpTransport::finishReply(const std::shared_ptr<Exchange> &exchange)
{
    QNetworkReply *reply = exchange->reply;
    // Cleared first, as this reply is over and a resume will set a new one.
    exchange->reply = nullptr;
    if (exchange->finished || m_closed || !reply) {
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool stream = isEventStream(reply);
    if (stream && status >= 200 && status < 300) {
        // The rest of the stream, then: was the answer in it?
        for (const SseEvent &event : exchange->sse.feed(reply->readAll())) {
            if (event.type == u"message" && !event.data.trimmed().isEmpty()) {
                deliver(exchange, event.data);
            }
        }
        if (exchange->finished || m_closed) {
            return;
        }
        if (!exchange->awaiting || exchange->answered) {
            exchange->finished = true;
            m_exchanges.removeAll(exchange);
            return;
        }
        // Closed before the answer: resume where it stopped, after the delay the server asked for.
        if (exchange->sse.lastEventId().isEmpty()) {
            // Without an event id there is no place in the stream to resume from.
            fail(exchange, QStringLiteral("the server closed its event stream before answering"));
            return;
        }
        if (exchange->resumes >= kMaxResumes) {
            fail(exchange, QStringLiteral("the event stream closed %1 times before the answer").arg(kMaxResumes + 1));
            return;
        }
        exchange->retryTimer = std::make_unique<QTimer>();
        exchange->retryTimer->setSingleShot(true);
        // A coarse timer, the default, may fire up to five percent early, before the delay the
        // server asked for.
        exchange->retryTimer->setTimerType(Qt::PreciseTimer);
        // The exchange owns the timer, so a strong reference in its handler would keep both alive
        // in a circle.
        const std::weak_ptr<Exchange> weak = exchange;
        connect(exchange->retryTimer.get(), &QTimer::timeout, this, [this, weak] {
            if (auto exchange = weak.lock()) {
                startResume(exchange);
            }
        });
        exchange->retryTimer->start(exchange->sse.retryMs().value_or(kDefaultRetryMs));
        return;
    }
    // No HTTP status arrived at all, for example because the connection was refused, so the
    // network error is the reason to give.
    if (status == 0) {
        fail(exchange, QStringLiteral("no answer from %1: %2").arg(m_url, reply->errorString()));
        return;
    }
    const QByteArray body = reply->readAll();
    if (const auto failure =
            httpFailure({status, body, !m_bearerToken.isEmpty(), !m_sessionId.isEmpty(), exchange->resumed})) {
        fail(exchange, *failure);
        return;
    }
    if (!body.trimmed().isEmpty() && exchange->awaiting) {
        // A notification or a response of ours is answered with 202 and no body;
        // what a server sends back for one of those is not looked at.
        deliver(exchange, body);
    }
    if (exchange->finished || m_closed) {
        return;
    }
    // A 2xx answer still fails the request if its body was empty or held no response with the
    // awaited id.
    if (exchange->awaiting && !exchange->answered) {
        fail(exchange,
             body.trimmed().isEmpty() ? QStringLiteral("the server answered HTTP %1 without a message").arg(status)
                                      : QStringLiteral("the server's answer did not answer the request"));
        return;
    }
    exchange->finished = true;
    m_exchanges.removeAll(exchange);
}

// Drops the wait without emitting requestFailed, because the caller is the one giving up. The loop
// runs over a copy, as removing entries changes the list.
void HttpTransport::forget(const Json &id)
{
    const auto exchanges = m_exchanges;
    for (const auto &exchange : exchanges) {
        if (exchange->awaiting && exchange->awaitedId == id) {
            exchange->finished = true;
            exchange->retryTimer.reset();
            if (exchange->reply) {
                exchange->reply->abort();
            }
            m_exchanges.removeAll(exchange);
        }
    }
}

void HttpTransport::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    // Empties the member list before aborting, so whatever the aborts set off finds no exchange
    // left.
    const auto exchanges = std::exchange(m_exchanges, {});
    for (const auto &exchange : exchanges) {
        exchange->finished = true;
        exchange->retryTimer.reset();
        if (exchange->reply) {
            exchange->reply->abort();
        }
    }
    if (m_sessionId.isEmpty()) {
        return;
    }
    // The session ends with a DELETE; a server that does not allow it answers 405, which is fine.
    QNetworkRequest request = baseRequest();
    // The request's own timeout comes first, at 2000 ms; the timer below ends the loop at 2500 ms
    // in case no finished signal came.
    request.setTransferTimeout(kGraceMs);
    std::unique_ptr<QNetworkReply> reply(m_network->deleteResource(request));
    // A local loop lets the DELETE complete before close() returns. Other events run in it too,
    // but m_closed already turns new messages away.
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kGraceMs + 500, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (!reply->isFinished()) {
        reply->abort();
    }
}

} // namespace orvane::engine::mcp
