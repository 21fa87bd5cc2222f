#pragma once

#include "common.h"

#include <QString>

namespace orvane::devserver {

// Words in a prompt that make the scripted model fail on purpose, so the client's failure roads can be tried:
//   [fail:429]  answer 429 {"error": "rate limit exceeded"}
//   [fail:503]  answer 503 {"error": "model temporarily unavailable"}
//   [fail:drop] close the connection without an answer
//   [fail:slow] answer normally after a delay (proxy_slow_ms)
enum class FailureMarker { None, RateLimited, Unavailable, Drop, Slow };

[[nodiscard]] FailureMarker failureMarker(const Json &request);

// Throws HttpError(400) when the request is not a responses request, with the answers the scripted model gives.
void checkRequest(const Json &request);

struct ModelTurn {
    Json response;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    // The part of inputTokens read from the prompt cache (the conversation before the last call).
    qint64 cachedInputTokens = 0;
};

// One deterministic step of the scripted model. When the prompt holds tool markers, "[tool:NAME]" or
// "[tool:NAME {json arguments}]", it calls each named tool in turn (NAME is a function the request declares, or
// the tool part of a declared "mcp__<server>__<tool>"), then answers with what each returned. Otherwise: list the
// working folder, read its README when there is one, write the file the prompt asks for (full-access runs only),
// then answer in Russian with what it saw.
// Throws HttpError(400) when the request is not a responses request.
[[nodiscard]] ModelTurn scriptedTurn(const Json &request, bool fullAccess, const QString &fallbackWorkdir);

// Tokens counted from text length: about four characters make a token.
[[nodiscard]] qint64 tokensOf(const QString &text);

} // namespace orvane::devserver
