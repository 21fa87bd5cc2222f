#pragma once

#include "core/json_value.h"

#include <QString>

namespace orvane {

// The numbers of one row of the usage answer. Rows come from the backend as
// they are: a member may be missing, a text, a fraction or out of range.

// An integer as is (clamped to 64 bits), another number cut toward zero and
// clamped, a text read as a whole decimal number (blanks around and one sign
// allowed); anything else, or a text that does not read, is 0.
[[nodiscard]] qint64 usageInt(const Json &value);
// usageInt of the row's member; 0 when the row has no such member.
[[nodiscard]] qint64 usageInt(const Json &row, const char *key);
// Cache hits and misses together.
[[nodiscard]] qint64 usageCacheTokens(const Json &row);
// Input, cache and output together.
[[nodiscard]] qint64 usageTotalTokens(const Json &row);
// Decimal digits with a blank in front of every full group of three from
// the right: 1234567 is "1 234 567", -1234 is "-1 234".
[[nodiscard]] QString formatTokens(qint64 value);

// The text form of a row's member ("" when missing or null).
[[nodiscard]] QString usageText(const Json &row, const char *key);
// Whether a row's task or project title (their text forms) contains the
// query, trimmed and in any letter case; a blank query keeps every row.
[[nodiscard]] bool usageTitlesMatch(const QString &taskTitle, const QString &projectTitle, const QString &query);

} // namespace orvane
