#pragma once

#include <QString>

#include <exception>

namespace orvane {

// The Russian sentence for an error message the backend sent with a failure
// status. Runs inside the request pipeline, so every ApiException already
// carries a sentence.
[[nodiscard]] QString humanBackendError(const QString &message, int status);

// True when the text holds a Russian letter (А-Я, а-я, Ё, ё).
[[nodiscard]] bool hasCyrillic(const QString &text);

// The sentence a screen shows for the text form of any error.
[[nodiscard]] QString humanError(const QString &text);
[[nodiscard]] QString humanError(const std::exception &error);
[[nodiscard]] QString humanError(const std::exception_ptr &error);

// The user or the object is gone, or the session is no longer accepted.
[[nodiscard]] bool isMissingOrAuthError(const std::exception &error);
[[nodiscard]] bool isMissingOrAuthError(const std::exception_ptr &error);

} // namespace orvane
