#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace orvane {

// Body bytes as text: the charset of the Content-Type, else UTF-8 for JSON and
// Latin-1 for anything else. Malformed bytes throw DecodeError.
[[nodiscard]] QString decodeBodyText(const QByteArray &body, const QByteArray &contentType);

// decodeBodyText, trimmed, parsed as JSON; an empty text gives an empty object.
// Text that is not JSON throws DecodeError.
[[nodiscard]] Json decodeBody(const QByteArray &body, const QByteArray &contentType);

// Parses a trimmed, non-empty answer text as JSON; DecodeError when it is not.
[[nodiscard]] Json parseAnswerText(const QString &text);

// The answer itself when it is a JSON object; RecordParseError for the list
// that get may give where a caller needs an object.
[[nodiscard]] Json expectObject(Json answer);

// The backend's own message for a failure answer (before translation): the
// text `error` member of a JSON object; else the body itself cut to 120
// characters plus "..." when it is not JSON or `error` is not a text; else
// "HTTP " + status.
[[nodiscard]] QString failureMessage(int status, const QString &trimmedBody);

} // namespace orvane
