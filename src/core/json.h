#pragma once

#include "core/errors.h"
#include "core/json_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

[[nodiscard]] inline std::string toStd(const QString &text)
{
    return text.toStdString();
}

[[nodiscard]] inline QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Helpers for the record readers. A key holding null counts as missing.
namespace json {

[[nodiscard]] inline const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Text, or the fallback when missing; another type throws.
[[nodiscard]] QString text(const Json &object, std::string_view key, const QString &fallback = {});
// Text, or none when missing; another type throws.
[[nodiscard]] std::optional<QString> optionalText(const Json &object, std::string_view key);
// Any JSON number truncated toward zero; missing gives 0; another type throws.
[[nodiscard]] qint64 integer(const Json &object, std::string_view key, qint64 fallback = 0);
// Boolean, or the fallback when missing; another type throws.
[[nodiscard]] bool boolean(const Json &object, std::string_view key, bool fallback);
// The text form of any JSON value: texts unchanged, numbers in decimal,
// true/false, null.
[[nodiscard]] QString textForm(const Json &value);
// A text known to be a JSON string, as a QString.
[[nodiscard]] QString toQString(const Json &value);

// For the record writers: the text, or null when there is none.
[[nodiscard]] Json textOrNull(const std::optional<QString> &text);
// The texts as a list, in order.
[[nodiscard]] Json textList(const QStringList &texts);

} // namespace json

} // namespace orvane
