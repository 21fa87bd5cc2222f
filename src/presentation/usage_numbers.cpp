/*
 * Turns loosely typed JSON members into 64-bit counts and display text. The two usageInt overloads
 * are the base: the row form finds the member and hands it to the value form, which picks a
 * conversion by JSON type and falls back to 0. The cache and total sums add those results with
 * saturation, so a huge member does not wrap the total. The remaining functions shape values for
 * display and matching, and no state is kept between calls.
 */
#include "presentation/usage_numbers.h"

#include <cmath>
#include <limits>
#include <optional>

namespace orvane {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Sums of backend numbers stay at the edge instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Two numbers can only overflow when their signs agree, so the sign of b alone tells which
        // edge was crossed.
        return b > 0 ? kMax : kMin;
    }
    return sum;
}

qint64 fromDouble(double value)
{
    // NaN compares false with both bounds below and would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; casting it or anything beyond is undefined.
    if (value >= 9223372036854775808.0) {
        return kMax;
    }
    if (value <= -9223372036854775808.0) {
        return kMin;
    }
    return qint64(std::trunc(value));
}

// A whole decimal number with an optional sign; nullopt when it is not one
// or does not fit.
std::optional<qint64> parseWhole(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == QLatin1Char('+') || trimmed[at] == QLatin1Char('-'))) {
        negative = trimmed[at] == QLatin1Char('-');
        ++at;
    }
    // Empty text, blanks and a lone sign end here; the loop would not run for them and they would
    // pass as a real 0.
    if (at == trimmed.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range holds the most negative value.
    qint64 result = 0;
    for (; at < trimmed.size(); ++at) {
        const char16_t c = trimmed[at].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // "12" goes 0, -1, -10, -12 and is negated at the end.
        if (__builtin_mul_overflow(result, 10, &result) || __builtin_sub_overflow(result, qint64(c - u'0'), &result)) {
            return std::nullopt;
        }
    }
    if (!negative) {
        // The digits were 9223372036854775808 without a minus, one more than kMax, so negating
        // would overflow.
        if (result == kMin) {
            return std::nullopt;
        }
        result = -result;
    }
    return result;
}

} // namespace

qint64 usageInt(const Json &value)
{
    // Unsigned comes first because is_number_integer is true for unsigned values too, and a signed
    // read of one above kMax would turn negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        return number > Json::number_unsigned_t(kMax) ? kMax : qint64(number);
    }
    if (value.is_number_integer()) {
        return value.get<Json::number_integer_t>();
    }
    if (value.is_number_float()) {
        return fromDouble(value.get<double>());
    }
    if (value.is_string()) {
        return parseWhole(QString::fromStdString(value.get<std::string>())).value_or(0);
    }
    return 0;
}

qint64 usageInt(const Json &row, const char *key)
{
    if (!row.is_object()) {
        return 0;
    }
    const auto it = row.find(key);
    return it == row.end() ? 0 : usageInt(*it);
}

qint64 usageCacheTokens(const Json &row)
{
    return saturatingAdd(usageInt(row, "input_cache_hit_tokens"), usageInt(row, "input_cache_miss_tokens"));
}

qint64 usageTotalTokens(const Json &row)
{
    return saturatingAdd(saturatingAdd(usageInt(row, "input_tokens"), usageCacheTokens(row)),
                         usageInt(row, "output_tokens"));
}

QString formatTokens(qint64 value)
{
    // The magnitude as unsigned: negating the most negative value overflows.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) {
        grouped += QLatin1Char('-');
    }
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets a blank at i = 1 (6 left) and i = 4 (3
        // left). The test for i > 0 keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += QLatin1Char(' ');
        }
        grouped += digits[i];
    }
    return grouped;
}

QString usageText(const Json &row, const char *key)
{
    if (!row.is_object()) {
        return {};
    }
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // Numbers, booleans and nested values become compact JSON on one line; with the replace
    // handler invalid UTF-8 is substituted instead of throwing.
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool usageTitlesMatch(const QString &taskTitle, const QString &projectTitle, const QString &query)
{
    const QString needle = query.trimmed().toLower();
    return needle.isEmpty() || taskTitle.toLower().contains(needle) || projectTitle.toLower().contains(needle);
}

} // namespace orvane
