#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include "core/json_value.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::devserver {

// A failure that becomes an HTTP answer {"error": message} with the given status.
struct HttpError : std::runtime_error {
    HttpError(int status, const std::string &message, int retryAfterSeconds = 0)
        : std::runtime_error(message)
        , status(status)
        , retryAfterSeconds(retryAfterSeconds)
    {
    }
    int status;
    // Sent as Retry-After when positive.
    int retryAfterSeconds;
};

// Deeper JSON is refused: copying, printing and freeing a parsed value recurse once per level.
inline constexpr int kMaxJsonDepth = 256;

// Whether the JSON text nests arrays and objects deeper than the limit. Only brackets outside strings count,
// so the scan is right for any text the parser accepts.
[[nodiscard]] inline bool nestedDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Parses text from outside; a discarded value when it is no JSON or nests too deeply.
[[nodiscard]] inline Json parseUntrusted(std::string_view text)
{
    if (nestedDeeperThan(text, kMaxJsonDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

// A request body as the handlers take it: a JSON object, {} for an empty one; HttpError 413 or 400 otherwise.
[[nodiscard]] inline Json parseRequestBody(const QByteArray &raw, qint64 limit)
{
    if (raw.size() > limit)
        throw HttpError(413, "request body too large");
    const std::string_view text(raw.constData(), static_cast<size_t>(raw.size()));
    if (nestedDeeperThan(text, kMaxJsonDepth))
        throw HttpError(400, "request body is nested too deeply");
    if (raw.trimmed().isEmpty())
        return Json::object();
    Json body = Json::parse(text.begin(), text.end(), nullptr, false);
    if (body.is_discarded())
        throw HttpError(400, "invalid json");
    if (!body.is_object())
        throw HttpError(400, "request body must be a JSON object");
    return body;
}

[[nodiscard]] inline std::string str(const QString &text)
{
    return text.toStdString();
}
[[nodiscard]] inline QString qstr(const std::string &text)
{
    return QString::fromStdString(text);
}

[[nodiscard]] inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

[[nodiscard]] inline QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

[[nodiscard]] inline QString nowIso()
{
    return isoTime(QDateTime::currentDateTimeUtc());
}

[[nodiscard]] inline qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Members of a request body: absent or null means "not given"; any other type than asked is a 400.
[[nodiscard]] inline std::optional<QString> optString(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw HttpError(400, std::string(key) + " must be a string");
    return qstr(it->get<std::string>());
}

[[nodiscard]] inline std::optional<qint64> optInteger(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        if (it->get<quint64>() <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(it->get<quint64>());
    } else if (it->is_number_integer()) {
        return it->get<qint64>();
    } else if (it->is_number_float()) {
        // Whole numbers written as 25000.0 are fine; the range check keeps the cast defined.
        const double value = it->get<double>();
        if (std::abs(value) < 9.0e18 && value == std::trunc(value))
            return static_cast<qint64>(value);
    }
    throw HttpError(400, std::string(key) + " must be an integer");
}

[[nodiscard]] inline Json optObject(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return Json::object();
    if (!it->is_object())
        throw HttpError(400, std::string(key) + " must be an object");
    return *it;
}

} // namespace orvane::devserver
