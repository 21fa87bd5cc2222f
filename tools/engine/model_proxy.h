#pragma once

#include <QString>

#include "core/json_value.h"

#include <stdexcept>

namespace orvane::engine {

// A failed exchange with the model proxy. The message carries the words the
// client recognises ("timed out", "connection closed", "503", "api key"...),
// so it can tell a dropped connection from a real failure.
class ProxyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// POSTs one request to <baseUrl>/responses and returns the answer object.
[[nodiscard]] Json postResponses(const QString &baseUrl, const QString &key, const Json &body, int timeoutMs);

} // namespace orvane::engine
