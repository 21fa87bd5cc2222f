/*
 * Carries JSON requests to the backend over HTTP and turns the outcome into a decoded value or a
 * thrown error. The public verbs go through request(), which loops over send() and exchange():
 * send() fixes the headers and token generation, exchange() does one network round trip, and
 * handle() decodes the answer. Repeats after transient failures and the token renewal after a 401
 * are decided in request(). A coroutine here may resume after its client was destroyed, so members
 * are touched after a wait only once a QPointer and m_closing have been checked.
 */
#include "api/api_client.h"

#include "api/human_error.h"
#include "core/errors.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <cstring>
#include <memory>
#include <utility>

namespace orvane {

namespace {

// Also compared in request(), so that a 401 from the renewal path itself does not start another
// renewal.
const QString kRefreshPath = QStringLiteral("/auth/refresh");

// A function-local static is built on first use, so a client created during static initialisation
// still finds it ready.
std::optional<ApiClientOptions> &testDefaults()
{
    static std::optional<ApiClientOptions> options;
    return options;
}

// Only the blank test trims; a token with other characters comes back as it was given, outer
// spaces included.
std::optional<QString> tokenOrNone(const QString &token)
{
    if (token.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return token;
}

// What a request waiting on a closed client ends with.
ConnectionError clientClosed()
{
    return ConnectionError(QStringLiteral("request aborted: the client was closed"));
}

// No indentation, and non-ASCII text stays UTF-8. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would make dump() throw.
QByteArray compactJson(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A present member that is not a text fails the renewal; null counts as missing.
std::optional<QString> optionalTextMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw DecodeError(
            QStringLiteral("Ответ сервера не прочитан: поле %1 не является строкой.").arg(QLatin1String(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

// A request body that can be read once. Qt's HTTP layer quietly sends a
// request again when the connection drops before any answer byte; for a POST
// that would create things twice. With a body that cannot be rewound the resend
// fails and the drop reaches our own repeat rules instead.
class OneShotBody : public QIODevice
{
public:
    OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }

    // A sequential device cannot be seeked, and together with the refused reset() this keeps Qt
    // from rewinding the body for a second send.
    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override { return false; }
    [[nodiscard]] qint64 bytesAvailable() const override
    {
        // The base class adds what QIODevice has already buffered. With 10 bytes held and 4 handed
        // out by readData, 6 remain here plus that buffer.
        return m_data.size() - m_position + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_data.size()) - m_position);
        if (count <= 0) {
            // -1 tells the reader that the body has ended; 0 only says that nothing was copied
            // this time, as when maxSize is 0 with bytes left.
            return m_position >= m_data.size() ? -1 : 0;
        }
        std::memcpy(data, m_data.constData() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// The coroutine that owns a reply is resumed from the reply's own finished signal, so a direct
// delete there would destroy an object that is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

QString normalizeApiBaseUrl(const QString &setting)
{
    QString text = setting.trimmed();
    if (text.isEmpty()) {
        text = QStringLiteral("http://127.0.0.1:8080/api/v1");
    }
    // Slashes go before the path is looked at, so a path of "/v2/" is kept as "/v2" and request
    // paths, which start with a slash, can be appended directly.
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    const QUrl url(text, QUrl::StrictMode);
    // Text that strict parsing rejects is returned without a path added; the failure then shows
    // when a request is made.
    if (!url.isValid()) {
        return text;
    }
    const QString path = url.path();
    if (path.isEmpty() || path == u"/") {
        return text + QStringLiteral("/api/v1");
    }
    return text;
}

QString normalizeApiBaseUrl()
{
    return normalizeApiBaseUrl(QStringLiteral(ORVANE_API_BASE_URL));
}

ApiClient::ApiClient(const QString &token, const QString &refreshToken, SessionRefreshed onSessionRefreshed,
                     QObject *parent)
    : ApiClient(token, refreshToken, std::move(onSessionRefreshed), defaultOptions(), parent)
{
}

ApiClientOptions ApiClient::defaultOptions()
{
    return testDefaults().value_or(ApiClientOptions{});
}

// Members are initialised in their declaration order, not in the order of this list. m_baseUrl
// must read `options` before it is moved into m_options, and m_network must read m_options after
// that, so the declarations in the class cannot be reordered freely.
ApiClient::ApiClient(const QString &token, const QString &refreshToken, SessionRefreshed onSessionRefreshed,
                     ApiClientOptions options, QObject *parent)
    : QObject(parent)
    , m_baseUrl(options.baseUrl.isEmpty() ? normalizeApiBaseUrl() : options.baseUrl)
    , m_accessToken(tokenOrNone(token))
    , m_refreshToken(tokenOrNone(refreshToken))
    , m_onSessionRefreshed(std::move(onSessionRefreshed))
    , m_options(std::move(options))
    , m_network(m_options.network ? m_options.network : sharedNetwork())
{
}

ApiClient::ApiClient(SessionTokens *tokens, ApiClientOptions options, QObject *parent)
    : ApiClient(QString(), QString(), SessionRefreshed(), std::move(options), parent)
{
    m_tokens = tokens;
    // A flag of its own is needed because m_tokens turns null when the session object dies. The
    // client then reports no tokens instead of falling back to the unused m_accessToken and
    // m_refreshToken.
    m_sessionClient = true;
}

std::optional<QString> ApiClient::accessToken() const
{
    if (m_sessionClient) {
        return m_tokens ? m_tokens->accessToken() : std::nullopt;
    }
    return m_accessToken;
}

std::optional<QString> ApiClient::refreshToken() const
{
    if (m_sessionClient) {
        return m_tokens ? m_tokens->refreshToken() : std::nullopt;
    }
    return m_refreshToken;
}

ApiClient::~ApiClient()
{
    // Requests still waiting end with a connection failure instead of
    // outliving their client. Other clients' replies on the shared manager go on.
    m_closing = true;
    // The list is moved out first because abort() emits finished, which may resume an exchange()
    // at once; that call removes its reply from m_replies and would otherwise change the list
    // being walked.
    const auto replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply) {
            reply->abort();
        }
    }
}

QNetworkAccessManager *ApiClient::sharedNetwork()
{
    static QPointer<QNetworkAccessManager> shared;
    // The QPointer clears itself when the application object deletes the manager, so a later call
    // under a new application object builds a fresh one.
    if (!shared) {
        // Without an application object it is simply never deleted.
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return shared;
}

QNetworkAccessManager *ApiClient::network() const
{
    return m_network;
}

bool ApiClient::isGone(const QPointer<ApiClient> &client)
{
    // The pointer becomes null only in QObject's destructor. m_closing covers the time before
    // that, while ~ApiClient is aborting replies and waiting coroutines may already resume.
    return !client || client->m_closing;
}

void ApiClient::setDefaultOptionsForTests(std::optional<ApiClientOptions> options)
{
    testDefaults() = std::move(options);
}

bool ApiClient::canRetryRequest(const QString &method, const QString &path, int attempt)
{
    // `attempt` counts the repeats already made, so 0 to 3 pass: one first send and up to four
    // repeats, five sends at most.
    if (attempt >= 4) {
        return false;
    }
    if (method == u"GET" || method == u"PATCH" || method == u"DELETE") {
        return true;
    }
    // Creating things is never repeated; renewing the session is.
    return method == u"POST" && path == kRefreshPath;
}

QList<std::pair<QByteArray, QByteArray>> ApiClient::headers() const
{
    QList<std::pair<QByteArray, QByteArray>> result{{"Content-Type", "application/json"}};
    // The token is read anew on each call, which is how the send after a renewal picks up the new
    // one.
    if (const std::optional<QString> token = accessToken()) {
        result.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    return result;
}

QCoro::Task<> ApiClient::pauseBeforeRepeat(int attempt)
{
    // Attempt 0 takes the first pause and attempt 3 the fourth. The bound keeps at() from throwing
    // for a number outside that range.
    const auto pause = m_options.retryPauses.at(static_cast<std::size_t>(qBound(0, attempt, 3)));
    if (m_options.pause) {
        // Copy: the pause must not run on the client's function if the client
        // is deleted meanwhile.
        const auto wait = m_options.pause;
        co_await wait(pause);
    } else {
        co_await QCoro::sleepFor(pause);
    }
}

QCoro::Task<ApiClient::Answer> ApiClient::exchange(QByteArray verb, QString url,
                                                   QList<std::pair<QByteArray, QByteArray>> headers,
                                                   std::optional<QByteArray> body)
{
    // Taken before the first wait, since `this` may dangle once the coroutine resumes.
    QPointer<ApiClient> self(this);
    if (m_closing) {
        throw clientClosed();
    }
    // m_network is a QPointer, so a manager deleted before this call is noticed here instead of
    // being dereferenced.
    if (!m_network) {
        throw ConnectionError(QString::fromLatin1(verb) + u' ' + url
                              + QStringLiteral(": not sent, the network access manager is gone"));
    }
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Tokens must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A client has no state beyond its tokens; cookies would be shared with
    // every other client of the manager.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply *raw = nullptr;
    if (verb == "GET") {
        raw = m_network->get(request);
    } else if (verb == "DELETE") {
        raw = m_network->deleteResource(request);
    } else {
        const QByteArray bytes = body.value_or(QByteArray());
        // Qt cannot learn the size of a sequential device, and sending one unbuffered requires the
        // length to be stated. Buffering would give Qt a copy it could rewind, which would defeat
        // OneShotBody.
        request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *upload = new OneShotBody(bytes, nullptr);
        raw = m_network->sendCustomRequest(request, verb, upload);
        // From here the reply owns the body, so the body lives as long as the transfer and is
        // freed with the reply.
        upload->setParent(raw);
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);

    // Inactivity limits would let a slow trickle run forever: the limit covers
    // the whole exchange, body included.
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    // The reply is the context object, so the connection ends with it. The flag is shared because
    // the handler and this coroutine both hold it.
    connect(&limit, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    limit.start(m_options.exchangeLimit);

    m_replies.append(raw);
    co_await raw;
    // Must come before m_replies and m_closing are read, as both belong to a client that may no
    // longer exist.
    if (!self) {
        throw clientClosed();
    }
    m_replies.removeOne(raw);
    limit.stop();
    if (m_closing) {
        throw clientClosed();
    }

    const QString target = QString::fromLatin1(verb) + u' ' + url;
    // Tested before the reply's error, because abort() makes Qt report a cancelled operation and
    // the timeout would look like a plain connection failure.
    if (*timedOut) {
        throw TimeoutError(target + QStringLiteral(" timed out after ")
                           + QString::number(m_options.exchangeLimit.count()) + QStringLiteral(" ms"));
    }

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Codes below 100 are the network layer: a transport failure even when a
    // status line arrived (a body cut off midway). Other codes merely echo an
    // HTTP error status (Qt turns 400 into a "protocol" error), unless no
    // answer came or the status is not an error one.
    const bool transportFailure = error != QNetworkReply::NoError
        && (error < QNetworkReply::ContentAccessDenied || !status.isValid() || status.toInt() < 400);
    // For example, a 404 that Qt reports as ContentNotFoundError goes on as an ordinary answer,
    // while a connection closed midway through a 200 is thrown here. ContentReSendError lies above
    // the limit and gets here when no status came with it.
    if (transportFailure) {
        const QString detail = target + QStringLiteral(": ") + raw->errorString();
        switch (error) {
        case QNetworkReply::TimeoutError:
            throw TimeoutError(detail);
        case QNetworkReply::ContentReSendError:
            // The one-shot body refused Qt's own resend after a drop.
            throw ConnectionError(target + QStringLiteral(": connection closed before an answer arrived"));
        case QNetworkReply::SslHandshakeFailedError:
            // A certificate the system does not trust is not a network hiccup.
            throw TransportError(QStringLiteral("TLS handshake failed: ") + detail);
        default:
            throw ConnectionError(detail);
        }
    }

    Answer answer;
    answer.status = status.toInt();
    answer.body = raw->readAll();
    answer.contentType = raw->rawHeader("Content-Type");
    // A body shorter than its stated length was cut off, whatever the network
    // layer made of the close (a decompressed answer has no stated length).
    bool stated = false;
    const qlonglong length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&stated);
    // With a stated length of 500 and 320 bytes received, this throws instead of passing on half a
    // JSON text. A missing length leaves `stated` false and skips the test.
    if (stated && answer.body.size() < length) {
        throw ConnectionError(target + QStringLiteral(": connection closed after ")
                              + QString::number(answer.body.size()) + QStringLiteral(" of the answer's ")
                              + QString::number(length) + QStringLiteral(" bytes"));
    }
    co_return answer;
}

QCoro::Task<ApiClient::Answer> ApiClient::send(QString method, QString path, std::optional<Json> body)
{
    const QString url = m_baseUrl + path;
    // Headers and generation are read with no wait between them, so the number belongs to the very
    // pair that was sent. Reading it after the exchange could name a newer pair that another
    // request had brought in.
    const auto requestHeaders = headers();
    const bool withAuth = accessToken().has_value();
    const quint64 generation = m_tokens ? m_tokens->generation() : 0;
    Logger::info(method + u' ' + url + (withAuth ? QStringLiteral(" (auth)") : QString()));

    QByteArray verb = method.toLatin1();
    if (verb != "GET" && verb != "POST" && verb != "PATCH" && verb != "DELETE") {
        // An unknown method goes out as GET, but canRetryRequest() still judges the name the
        // caller gave, so it is not repeated.
        verb = "GET";
    }
    std::optional<QByteArray> bytes;
    // A body given with any other verb is dropped; POST and PATCH without one send zero bytes.
    if (verb == "POST" || verb == "PATCH") {
        bytes = body ? compactJson(*body) : QByteArray();
    }
    Answer answer = co_await exchange(verb, url, requestHeaders, bytes);
    answer.generation = generation;
    co_return answer;
}

QCoro::Task<std::optional<SessionTokens::Renewed>> ApiClient::renewWithDefaultOptions(QString refreshToken)
{
    // The coroutine frame owns this client, which keeps it alive until renewTokens() has finished.
    // The token is taken by value for the same reason: a reference could dangle across the wait.
    const auto client =
        std::make_unique<ApiClient>(QString(), refreshToken, ApiClient::SessionRefreshed(), defaultOptions());
    co_return co_await client->renewTokens();
}

QCoro::Task<std::optional<SessionTokens::Renewed>> ApiClient::renewTokens()
{
    QPointer<ApiClient> self(this);
    // tokenOrNone keeps blank tokens out.
    const std::optional<QString> current = refreshToken();
    if (!current) {
        co_return std::nullopt;
    }
    // Kept as a local copy, since it is needed after the wait when the answer names no new refresh
    // token.
    const QString oldRefresh = *current;
    Logger::info(QStringLiteral("refreshing session..."));

    Json body = Json::object();
    body["refresh_token"] = oldRefresh.toStdString();
    // Bypasses request(): never repeated, never carries the old access token.
    QList<std::pair<QByteArray, QByteArray>> refreshHeaders;
    refreshHeaders.append({QByteArray("Content-Type"), QByteArray("application/json")});
    const QByteArray verb("POST");
    const Answer answer = co_await exchange(verb, m_baseUrl + kRefreshPath, refreshHeaders, compactJson(body));
    if (isGone(self)) {
        throw clientClosed();
    }
    if (answer.status < 200 || answer.status > 299) {
        Logger::warn(QStringLiteral("session refresh failed: HTTP %1").arg(answer.status));
        // A refusal is an ordinary result, not an exception: refreshSession() returns false and
        // the caller's original 401 is then reported.
        co_return std::nullopt;
    }
    const Json decoded = decodeBody(answer.body, answer.contentType);
    if (!decoded.is_object()) {
        co_return std::nullopt;
    }
    std::optional<QString> access = optionalTextMember(decoded, "access_token");
    // "token" is consulted only when "access_token" is missing or null. A blank "access_token" is
    // not replaced by it and ends the renewal without a result.
    if (!access) {
        access = optionalTextMember(decoded, "token");
    }
    const std::optional<QString> refresh = optionalTextMember(decoded, "refresh_token");
    if (!access || access->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    SessionTokens::Renewed renewed;
    renewed.accessToken = access->trimmed();
    // A missing or null refresh token means the old one stays in use. An empty text is passed on
    // as empty, and refreshSession() stores that as no token.
    renewed.refreshToken = refresh ? refresh->trimmed() : oldRefresh.trimmed();
    if (const auto it = decoded.find("user"); it != decoded.end() && it->is_object()) {
        renewed.user = *it;
    }
    co_return renewed;
}

QCoro::Task<bool> ApiClient::refreshSession(quint64 sentGeneration)
{
    QPointer<ApiClient> self(this);
    // A session client leaves the renewal to the shared SessionTokens and hands over the
    // generation of the refused request. A standalone client renews for itself and adopts the pair
    // below.
    if (m_sessionClient) {
        if (!m_tokens) {
            co_return false;
        }
        const QPointer<SessionTokens> tokens = m_tokens;
        const bool renewed = co_await tokens->renewAfterUnauthorized(sentGeneration);
        if (isGone(self)) {
            throw clientClosed();
        }
        co_return renewed;
    }
    const std::optional<SessionTokens::Renewed> renewed = co_await renewTokens();
    if (isGone(self)) {
        throw clientClosed();
    }
    if (!renewed) {
        co_return false;
    }
    // Stored before the callback is awaited, so the new pair is already in place while the
    // callback runs. After that wait this function touches no member; request() checks whether the
    // client is still there.
    m_accessToken = renewed->accessToken;
    m_refreshToken = tokenOrNone(renewed->refreshToken);
    if (m_onSessionRefreshed) {
        // Copy: the callback may outlive a client dropped meanwhile.
        const SessionRefreshed callback = m_onSessionRefreshed;
        co_await callback(renewed->accessToken, renewed->refreshToken, renewed->user);
    }
    co_return true;
}

Json ApiClient::handle(const Answer &answer, const QString &path) const
{
    // Decoding comes before the status is judged, so bytes that do not fit their charset give a
    // DecodeError even for a failure status.
    const QString text = decodeBodyText(answer.body, answer.contentType).trimmed();
    const int status = answer.status;
    if (status >= 200 && status <= 299) {
        Logger::info(path + QStringLiteral(" -> ") + QString::number(status));
        if (text.isEmpty()) {
            return Json::object();
        }
        const Json decoded = parseAnswerText(text);
        // A bare value such as `true` or `5` is valid JSON but becomes an empty object, so callers
        // receive either a list or an object.
        if (decoded.is_array() || decoded.is_object()) {
            return decoded;
        }
        return Json::object();
    }

    const QString message = failureMessage(status, text);
    Logger::warn(path + QStringLiteral(" -> ") + QString::number(status) + u' ' + message);
    // The log line above keeps the backend's own message, while the exception carries the wording
    // from humanBackendError().
    throw ApiException(humanBackendError(message, status), status, path);
}

QCoro::Task<Json> ApiClient::request(QString method, QString path, std::optional<Json> body, bool allowRefresh)
{
    QPointer<ApiClient> self(this);
    int attempt = 0;
    for (;;) {
        // The exception is stored and dealt with after the handler, because C++ does not allow
        // co_await inside a catch block and the repeat has to wait.
        std::exception_ptr failure;
        try {
            Answer answer = co_await send(method, path, body);
            // When no repeat is left, or the method may not be repeated, the answer falls through
            // to handle(), which throws for a status outside 200 to 299.
            if (isRepeatStatus(answer.status) && canRetryRequest(method, path, attempt)) {
                co_await pauseBeforeRepeat(attempt);
                if (isGone(self)) {
                    throw clientClosed();
                }
                // Both kinds of repeat, after a status and after a transport failure, share this
                // counter, so mixing them does not allow more than four.
                ++attempt;
                continue;
            }
            if (answer.status == 401 && allowRefresh && path != kRefreshPath) {
                const bool renewed = co_await refreshSession(answer.generation);
                if (isGone(self)) {
                    throw clientClosed();
                }
                if (renewed) {
                    // The second answer goes straight to handle() whatever its status. Another 401
                    // therefore ends as an ApiException and does not start a second renewal in
                    // this pass.
                    answer = co_await send(method, path, body);
                }
            }
            co_return handle(answer, path);
        } catch (...) {
            failure = std::current_exception();
        }
        // Once the client is gone, pauseBeforeRepeat() and send() would read destroyed members, so
        // the loop must stop here.
        if (isGone(self)) {
            std::rethrow_exception(failure);
        }
        const QString text = errorText(failure);
        // A POST outside the renewal path fails canRetryRequest() even for a transient error,
        // because the server may have acted on it before the connection broke.
        if (isTransientConnectivityError(failure) && canRetryRequest(method, path, attempt)) {
            Logger::warn(method + u' ' + path + QStringLiteral(" transient error (attempt ")
                         + QString::number(attempt + 1) + QStringLiteral("): ") + text);
            co_await pauseBeforeRepeat(attempt);
            if (isGone(self)) {
                // The request ends because its client went, not because of the
                // failure it was about to repeat.
                throw clientClosed();
            }
            ++attempt;
            continue;
        }
        Logger::error(method + u' ' + path + QStringLiteral(" -> ") + text);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<Json> ApiClient::get(QString path)
{
    co_return co_await request(QStringLiteral("GET"), std::move(path), std::nullopt, true);
}

QCoro::Task<Json> ApiClient::post(QString path, Json body, bool allowRefresh)
{
    // The shape is checked after request() has finished, so a list gives a RecordParseError
    // without a repeat.
    co_return expectObject(co_await request(QStringLiteral("POST"), std::move(path), std::move(body), allowRefresh));
}

QCoro::Task<Json> ApiClient::patch(QString path, Json body)
{
    co_return expectObject(co_await request(QStringLiteral("PATCH"), std::move(path), std::move(body), true));
}

QCoro::Task<> ApiClient::del(QString path)
{
    // The decoded answer is dropped, but failures still reach the caller as exceptions.
    co_await request(QStringLiteral("DELETE"), std::move(path), std::nullopt, true);
}

} // namespace orvane
