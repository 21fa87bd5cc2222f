/*
 * Turns exceptions into text and decides whether a failure may pass by waiting. The exception_ptr
 * forms unwrap through readException() and hand over to the exception forms. The verdict goes by
 * exception type first, then by answer status, and last by words in the text, which also serves
 * errors known only as a string.
 */
#include "core/errors.h"

#include "core/errors.h"

#include <QStringList>

namespace orvane {

QString errorText(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) {
        return api->toString();
    }
    if (const auto *text = dynamic_cast<const TextError *>(&error)) {
        return text->toString();
    }
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error)
{
    // Tested here because readException() gives its fallback for a null pointer as well: no error
    // must give an empty text, while a thrown non-standard type gives "unknown error".
    if (!error) {
        return {};
    }
    return readException(error, QStringLiteral("unknown error"), [](const std::exception &e) { return errorText(e); });
}

bool isRepeatStatus(int status)
{
    return status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
}

bool isTransientConnectivityError(const std::exception &error)
{
    if (dynamic_cast<const TimeoutError *>(&error) || dynamic_cast<const ConnectionError *>(&error)) {
        // Timeouts, refused or dropped connections, aborted requests. Other
        // transport failures (a certificate the system does not trust) are not
        // cured by waiting and go by their text.
        return true;
    }
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) {
        // The status alone decides, so a 401 whose message mentions a timeout is not transient.
        return isRepeatStatus(api->statusCode());
    }
    return isTransientConnectivityError(errorText(error));
}

bool isTransientConnectivityError(const std::exception_ptr &error)
{
    return readException(error, false, [](const std::exception &e) { return isTransientConnectivityError(e); });
}

bool isTransientConnectivityError(const QString &text)
{
    // The entries of both lists must be in lower case to match.
    const QString lower = text.toLower();
    static const QStringList refusals = {
        QStringLiteral("unauthorized"),
        QStringLiteral("invalid token"),
        QStringLiteral("api key"),
        QStringLiteral("недостаточно средств"),
    };
    // Refusals go first, so they outweigh any transient word: "503: invalid token" is not
    // transient.
    for (const auto &word : refusals) {
        if (lower.contains(word)) {
            return false;
        }
    }
    static const QStringList transient = {
        QStringLiteral("socketexception"),
        QStringLiteral("clientexception"),
        QStringLiteral("timeoutexception"),
        QStringLiteral("timed out"),
        QStringLiteral("timeout"),
        QStringLiteral("connection reset"),
        QStringLiteral("connection refused"),
        QStringLiteral("connection closed"),
        QStringLiteral("failed host lookup"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("network unreachable"),
        QStringLiteral("temporary failure"),
        QStringLiteral("temporarily unavailable"),
        QStringLiteral("503"),
        QStringLiteral("502"),
        QStringLiteral("504"),
        QStringLiteral("сеть"),
        QStringLiteral("соединение"),
        QStringLiteral("недоступен"),
    };
    for (const auto &word : transient) {
        if (lower.contains(word)) {
            return true;
        }
    }
    return false;
}

} // namespace orvane
