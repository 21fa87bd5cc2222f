#pragma once

#include "common.h"
#include "model_proxy.h"
#include "settings.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <exception>
#include <functional>

class QNetworkReply;

namespace orvane::devserver {

// The engine speaks the Responses wire; a Chat Completions upstream gets the request translated and its answer,
// whole or streamed, turned back into the proxy's answer. All of these throw HttpError with the proxy's own
// answers: 400 for a request that cannot be translated, 502 for an upstream answer that cannot be read.
[[nodiscard]] Json responsesRequestFor(const Json &request, const QString &model, bool stream);
[[nodiscard]] Json chatRequestFor(const Json &request, const QString &model, bool stream);
[[nodiscard]] ModelTurn turnFromResponses(const Json &answer, const Json &request);
[[nodiscard]] ModelTurn turnFromChat(const Json &answer, const Json &request);
// The data payloads of a text/event-stream body, in order.
[[nodiscard]] QList<QByteArray> eventStreamData(const QByteArray &body);
[[nodiscard]] ModelTurn turnFromResponsesStream(const QList<QByteArray> &events, const Json &request);
[[nodiscard]] ModelTurn turnFromChatStream(const QList<QByteArray> &events, const Json &request);
// A 2xx answer's body: an event stream (by its type or its first line) or one JSON answer.
[[nodiscard]] ModelTurn turnFromAnswer(const QByteArray &body, const QString &contentType, bool chat,
                                       const Json &request);
// The upstream's own words in a failed answer (its "error", "message" or "detail"), else the body; clipped.
[[nodiscard]] std::string upstreamMessage(const QByteArray &body);

// The model behind the proxy when upstream_url is set. Holds the API key in memory only: it goes into the
// Authorization header of upstream requests and nowhere else.
class Upstream : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(std::exception_ptr failure, ModelTurn turn)>;

    // Throws std::runtime_error for a URL that is not http(s) or a key that cannot travel in a header.
    Upstream(const Settings &settings, QByteArray apiKey, QObject *parent = nullptr);
    ~Upstream() override;

    [[nodiscard]] QUrl endpoint() const { return m_endpoint; }
    // The endpoint without user info or query, for the log.
    [[nodiscard]] QString shownEndpoint() const;

    // Sends one request of the engine upstream; later, from the event loop, calls done once with the turn or an
    // HttpError. The exchange is cut short (done still comes) when `peer` goes away first. Throws HttpError(400)
    // at once for a request that cannot be translated.
    void forward(const Json &request, QObject *peer, Done done);

private:
    [[nodiscard]] ModelTurn read(QNetworkReply *reply, bool timedOut, bool tooLarge, const Json &request) const;
    [[nodiscard]] std::string redacted(std::string text) const;

    const Settings &m_settings;
    QByteArray m_apiKey;
    QUrl m_endpoint;
    QNetworkAccessManager m_network;
};

} // namespace orvane::devserver
