#pragma once

// How the backend's answers are read into records, apart from the requests
// that bring them: any JSON value gives records or a RecordParseError (an
// ApiException where the answer means "not found").

#include "core/errors.h"
#include "core/json_value.h"
#include "core/records.h"

#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

// Every element read by `reader`; an answer that is not a list gives none.
template<typename List, typename Reader>
[[nodiscard]] List readList(const Json &answer, Reader reader)
{
    List records;
    if (!answer.is_array()) {
        return records;
    }
    for (const Json &element : answer) {
        if (!element.is_object()) {
            throw RecordParseError("expected a list of JSON objects");
        }
        records.push_back(reader(element));
    }
    return records;
}

// The first wallet of the list; ApiException 404 "Wallet not found" for an empty list or none.
[[nodiscard]] Wallet readWallet(const Json &answer);

// The prompt texts by key; an answer that is not an object gives none.
[[nodiscard]] QMap<QString, QString> readTaskPrompts(const Json &answer);

// The claimed run; none when the answer holds no run object.
[[nodiscard]] std::optional<DesktopLocalRunClaim> readClaim(const Json &answer);

} // namespace orvane
