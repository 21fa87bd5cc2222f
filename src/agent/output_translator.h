#pragma once

// Turns each line the agent engine writes into at most one progress event.
// Standard output carries JSON objects (the engine's own events, and other
// agents' event shapes), standard error free text. The translation is pure and
// total: it reads only the line, never throws, and gives no event or a stated
// fallback for every unexpected shape (invalid UTF-8 included).

#include "core/records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace orvane {

// A standard-output line. Non-JSON lines (and JSON whose "type" is not a text)
// are read as terminal text.
[[nodiscard]] std::optional<ProcessEvent> eventFromAgentLine(const QString &line);
// The same for a line of raw UTF-8 bytes (no conversion when it is JSON).
[[nodiscard]] std::optional<ProcessEvent> eventFromAgentLine(std::string_view utf8Line);

// A standard-error line (always terminal text).
[[nodiscard]] std::optional<ProcessEvent> eventFromAgentStderr(const QString &line);

// The cleaned text of a standard-error line and its event, cleaned once.
struct AgentStderrTranslation {
    QString cleanedText;
    std::optional<ProcessEvent> event;
};
[[nodiscard]] AgentStderrTranslation translateAgentStderr(const QString &line);

// The assistant text a standard-output line carries ("agent_message" items,
// the type in any case, as for their events), or empty.
[[nodiscard]] QString visibleTextFromAgentLine(const QString &line);
[[nodiscard]] QString visibleTextFromAgentLine(std::string_view utf8Line);

// Both results of one standard-output line with a single parse.
struct AgentLineTranslation {
    std::optional<ProcessEvent> event;
    QString visibleText;
};
[[nodiscard]] AgentLineTranslation translateAgentLine(const QString &line);
[[nodiscard]] AgentLineTranslation translateAgentLine(std::string_view utf8Line);

// Terminal text without escape sequences, NULs, a leading table bar or line
// number, and with white space collapsed.
[[nodiscard]] QString cleanTerminalText(const QString &text);

// The error messages of a JSON object line, in order: its "message" text, then
// "error"'s "message" (when an object) or "error" itself (when a text); each
// trimmed, empty ones left out. Not a JSON object: none.
[[nodiscard]] QStringList agentErrorMessagesFromLine(const QString &line);

// The Russian wording of known engine failures (rejected or missing API key,
// rate limit); any other text comes back trimmed.
[[nodiscard]] QString humanAgentFailure(const QString &text);

// Building blocks, exposed for their own tests.
namespace translation {

// Exact type names (and every "*.delta") whose generic event is dropped.
[[nodiscard]] bool isNoisyCodexType(const QString &type);
// Kind and title of a generic type, from the words it contains.
[[nodiscard]] QString kindFromAgentEventType(const QString &type);
[[nodiscard]] QString titleFromAgentEventType(const QString &type);
// "Orvane использует <name with _ and - as spaces>", or the fallback title.
[[nodiscard]] QString toolLabel(const QString &name);
[[nodiscard]] bool looksLikeTerminalError(const QString &text);
[[nodiscard]] bool isLowValueTerminalLine(const QString &text);
[[nodiscard]] bool isLastMessageWriteWarning(const QString &text);

} // namespace translation

} // namespace orvane
