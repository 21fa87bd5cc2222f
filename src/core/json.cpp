/*
 * Reads typed members out of JSON objects and builds values for the record writers. The typed
 * readers ask member() first, so a missing or null key, or an `object` that is no object, gives
 * the fallback or none; a present value of another type throws through wrongType(). The null that
 * textOrNull() writes is read back by optionalText() as none.
 */
#include "core/json.h"

#include <cmath>
#include <limits>

namespace orvane::json {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char *expected, const Json &value)
{
    throw RecordParseError(std::string("\"") + std::string(key) + "\": expected " + expected + ", got "
                           + value.type_name());
}

} // namespace

QString toQString(const Json &value)
{
    // Throws nlohmann's type error unless the value is a string. Passing the length keeps a NUL
    // inside the text.
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString text(const Json &object, std::string_view key, const QString &fallback)
{
    const Json *value = member(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_string()) {
        wrongType(key, "text", *value);
    }
    return toQString(*value);
}

std::optional<QString> optionalText(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "text", *value);
    }
    return toQString(*value);
}

qint64 integer(const Json &object, std::string_view key, qint64 fallback)
{
    const Json *value = member(object, key);
    if (!value) {
        return fallback;
    }
    // is_number_integer() is true for unsigned values too; those go below, where one above the
    // qint64 maximum is clamped instead of turning negative.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<qint64>();
    }
    if (value->is_number_unsigned()) {
        const auto u = value->get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (value->is_number_float()) {
        // 2.9 gives 2 and -2.9 gives -2. The limits sit just inside the qint64 range (about
        // 9.223e18), because converting a double beyond it is undefined.
        const double d = std::trunc(value->get<double>());
        if (d >= 9.2e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (d <= -9.2e18) {
            return std::numeric_limits<qint64>::min();
        }
        return qint64(d);
    }
    wrongType(key, "number", *value);
}

bool boolean(const Json &object, std::string_view key, bool fallback)
{
    const Json *value = member(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key, "boolean", *value);
    }
    return value->get<bool>();
}

QString textForm(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value);
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Numbers in decimal; lists and objects as compact JSON.
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(toStd(*text)) : Json(nullptr);
}

Json textList(const QStringList &texts)
{
    // A default Json is null, so without this an empty list would be written as null instead of
    // [].
    Json list = Json::array();
    for (const QString &text : texts) {
        list.push_back(toStd(text));
    }
    return list;
}

} // namespace orvane::json
