#pragma once

#include "api/api_client.h"

#include <chrono>

namespace orvane::testing {

// Client options for a test backend: the retries of a failed request come at
// once, so a test waits for the outcome, not for the pauses.
inline ApiClientOptions fastApiOptions(const QString &baseUrl)
{
    ApiClientOptions options;
    options.baseUrl = baseUrl;
    options.retryPauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                           std::chrono::milliseconds(1)};
    return options;
}

} // namespace orvane::testing
