#pragma once

// Any progress event, live or stored, as a short line for people. Stored
// events may carry a raw engine JSON line as their title or detail, a
// technical title, or terminal output with control sequences; live ones are
// already phrased by the output translation and pass through nearly as they
// are. Every function here is total: any input gives a result, nothing throws.

#include "core/json_value.h"
#include "core/records.h"
#include "core/timestamp.h"

#include <QString>

#include <optional>

namespace orvane {

struct ReadableProcessEvent {
    // "thinking", "reading", "writing", "running", "checking", "done",
    // "error", or the source event's own kind when it is another text.
    QString kind;
    QString title;
    std::optional<QString> detail;
    Timestamp createdAt;
    // The source event's metadata; empty when the event was rebuilt from JSON.
    Json metadata = Json::object();

    [[nodiscard]] static ReadableProcessEvent from(const ProcessEvent &event);
};

// False for events that say nothing (an empty title, "item started" ...).
[[nodiscard]] bool isUsefulReadableEvent(const ReadableProcessEvent &event);

// An engine JSON line (whole, or cut short by a length limit) as a readable
// event; none for other texts and for lines with nothing to show.
[[nodiscard]] std::optional<ReadableProcessEvent> readableEventFromJson(const QString &text, const Timestamp &time);
// A JSON line that does not decode, read by patterns.
[[nodiscard]] std::optional<ReadableProcessEvent> readableEventFromClippedJson(const QString &text,
                                                                               const Timestamp &time);

// Display cleaning of every shown event text: terminal control removed, a
// leading table bar or line number dropped, white space collapsed, clipped
// with "..."; `fallback` when nothing remains or the text looks like JSON.
inline constexpr qsizetype kDisplayTextLimit = 220;
[[nodiscard]] QString cleanEventDisplayText(const QString &text, const QString &fallback = {},
                                            qsizetype maxLength = kDisplayTextLimit);
// The same for a JSON value (a text, or another value's text form), reading
// only as much of a long text as the clip needs.
[[nodiscard]] QString cleanEventDisplayJson(const Json &value, const QString &fallback, qsizetype maxLength);
// The same at the default limit; none when nothing remains.
[[nodiscard]] std::optional<QString> cleanEventDisplayDetail(const std::optional<QString> &text);
// The cleaned parts joined with " · "; none when both are empty.
[[nodiscard]] std::optional<QString> joinEventDetail(const QString &first, const std::optional<QString> &second);

[[nodiscard]] QString fallbackEventTitle(const QString &kind);
// A title that names no action: raw JSON, or words like "служебное событие".
[[nodiscard]] bool isTechnicalEventTitle(const QString &title);
// "turn.failed" -> "turn failed".
[[nodiscard]] QString humanEventType(const QString &type);
// Kind and title of a generic engine event type, as stored events show it.
[[nodiscard]] QString kindFromEventType(const QString &type);
[[nodiscard]] QString titleFromEventType(const QString &type);

// An assistant reply as the conversation shows it: without the stage marker,
// and, when it holds engine JSON lines, only the text those lines carry.
[[nodiscard]] QString cleanAssistantText(const QString &text);
[[nodiscard]] QString extractVisibleAgentText(const QString &text);
// The text an engine JSON line shows ("" for a known line with nothing to
// show); none when the line is not an engine JSON line.
[[nodiscard]] std::optional<QString> visibleTextFromAgentJson(const QString &line);

} // namespace orvane
