/*
 * Sends one JSON request to a model endpoint, waits for the reply and returns it as a JSON object.
 * Every way to fail, from a bad URL to an answer of the wrong shape, ends in a ProxyError whose
 * text is built here from the network error, the HTTP status or the body. The wait runs a local
 * event loop, so other events of the calling thread are handled before the call returns.
 */
#include "model_proxy.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace orvane::engine {
namespace {

// Tries the keys in order and takes the first that holds a string or an object with a string
// `message`. A key of another type is passed over, so `{"error": 5, "detail": "busy"}` gives
// `busy`. Anything else yields the first 300 bytes as one line.
std::string errorFromBody(const QByteArray &body)
{
    const Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_object()) {
        for (const char *key : {"error", "message", "detail"}) {
            const auto it = parsed.find(key);
            if (it == parsed.end()) {
                continue;
            }
            if (it->is_string()) {
                return it->get<std::string>();
            }
            if (it->is_object() && it->contains("message") && (*it)["message"].is_string()) {
                return (*it)["message"].get<std::string>();
            }
        }
    }
    return QString::fromUtf8(body.left(300)).simplified().toStdString();
}

std::string transportText(QNetworkReply::NetworkError error, const QString &detail)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return "model proxy connection refused";
    case QNetworkReply::RemoteHostClosedError:
        return "model proxy connection closed before the answer was complete";
    case QNetworkReply::HostNotFoundError:
        return "failed host lookup for the model proxy";
    // An expired transfer timeout aborts the request, which can show up as a cancelled operation,
    // so both share one text.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return "model proxy request timed out";
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return "network is unreachable: " + detail.toStdString();
    default:
        return "model proxy connection reset: " + detail.toStdString();
    }
}

} // namespace

Json postResponses(const QString &baseUrl, const QString &key, const Json &body, int timeoutMs)
{
    QString endpoint = baseUrl;
    // A base ending in `/v1//` thus becomes `/v1/responses`, without doubled slashes.
    while (endpoint.endsWith(QLatin1Char('/'))) {
        endpoint.chop(1);
    }
    endpoint += QStringLiteral("/responses");
    const QUrl url(endpoint);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw ProxyError("model provider base_url is not a valid URL: " + baseUrl.toStdString());
    }

    // Shared by all calls and never deleted, so connections can be reused. It belongs to the
    // thread of the first call, and later calls must come from that thread.
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setTransferTimeout(timeoutMs);

    const std::string payload = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::unique_ptr<QNetworkReply> reply(manager->post(request, QByteArray::fromStdString(payload)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // Status 0 means no HTTP response came, so only the network error can explain the failure.
    if (status == 0) {
        throw ProxyError(transportText(reply->error(), reply->errorString()));
    }
    if (status == 401 || status == 403) {
        throw ProxyError("unauthorized: the model proxy rejected the api key (" + std::to_string(status) + ")");
    }
    if (status == 429) {
        throw ProxyError("rate limit reached at the model proxy (429): " + errorFromBody(answer));
    }
    if (status < 200 || status >= 300) {
        throw ProxyError("model proxy answered " + std::to_string(status) + ": " + errorFromBody(answer));
    }
    // Parsing does not throw; bad JSON gives a discarded value, which fails the object test like
    // an array would.
    Json parsed = Json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (!parsed.is_object()) {
        throw ProxyError("model proxy sent an answer that is not a JSON object");
    }
    return parsed;
}

} // namespace orvane::engine
