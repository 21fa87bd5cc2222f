/*
 * Rebuilds progress events from stored run JSON and picks the runs worth reading.
 * eventFromServerRun tries the richest source first: a payload title, then a payload message or
 * summary, then the bare event type. Whichever one wins carries the time found by
 * runEventCreatedAt, and an event with none of them is dropped.
 */
#include "conversation/event_merge.h"

#include "core/json.h"
#include "core/text_clip.h"
#include "presentation/readable_event.h"

#include <QSet>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

// A stored message or summary is shown as a detail of at most this many characters.
constexpr qsizetype kStoredTextLimit = 220;

// A member's text trimmed; "" when it is missing or not a text.
QString trimmedText(const Json &object, std::string_view key)
{
    const Json *value = json::member(object, key);
    return value && value->is_string() ? json::toQString(*value).trimmed() : QString();
}

} // namespace

QStringList storedEventRunIds(const QList<TaskSubtask> &steps)
{
    QStringList ids;
    for (const TaskSubtask &step : steps) {
        // The limit counts kept ids, not steps: run ids a, blank, a, b, c, d give a, b, c.
        if (ids.size() >= kStoredEventRuns) {
            break;
        }
        // Trimming only tests for blankness; ids are compared and returned exactly as stored.
        if (!step.agentRunId || step.agentRunId->trimmed().isEmpty() || ids.contains(*step.agentRunId)) {
            continue;
        }
        ids << *step.agentRunId;
    }
    return ids;
}

std::optional<Timestamp> runEventCreatedAt(const Json &json, const Json &payload)
{
    QString text = trimmedText(payload, "created_at");
    // The outer time is read only when the payload's is missing, blank or not a text. A payload
    // text that fails to parse gives no time.
    if (text.isEmpty()) {
        text = trimmedText(json, "created_at");
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto parsed = Timestamp::parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->toLocal();
}

std::optional<ProcessEvent> eventFromServerRun(const Json &json)
{
    // The payload reference needs an object that outlives this statement when the member is
    // missing. This one is not a JSON object, so such an event goes straight to the check of its
    // type.
    static const Json kNoPayload;
    const Json *found = json::member(json, "payload");
    const Json &payload = found ? *found : kNoPayload;
    const Json *typeValue = json::member(json, "event_type");
    const QString type = typeValue ? json::textForm(*typeValue) : QString();
    const std::optional<Timestamp> time = runEventCreatedAt(json, payload);

    if (payload.is_object()) {
        QString kind = trimmedText(payload, "kind");
        const QString title = trimmedText(payload, "title");
        const QString detail = trimmedText(payload, "detail");
        const Json *metadataValue = json::member(payload, "metadata");
        Json metadata = metadataValue && metadataValue->is_object() ? *metadataValue : Json::object();

        if (!title.isEmpty()) {
            // The payload's own kind wins; the event type supplies one only when it is blank.
            if (kind.isEmpty()) {
                kind = kindFromEventType(type);
            }
            return ProcessEvent(kind, title, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail),
                                std::move(metadata), time);
        }

        const Json *textValue = json::member(payload, "message");
        // The summary is a fallback for an absent message, not for a blank one.
        if (!textValue) {
            textValue = json::member(payload, "summary");
        }
        const QString text = textValue ? json::textForm(*textValue).trimmed() : QString();
        if (!text.isEmpty()) {
            // Without a title, kind and title both come from the event type, and the payload's
            // kind is not used.
            return ProcessEvent(kindFromEventType(type), titleFromEventType(type), clipText(text, kStoredTextLimit),
                                std::move(metadata), time);
        }
    }

    // Reached only when the payload gave no text to show. "delta" may stand anywhere in the type,
    // so "message_delta" is dropped, while "ping" must match exactly.
    if (!type.trimmed().isEmpty() && !type.contains(u"delta"_s) && type != u"ping") {
        return ProcessEvent(kindFromEventType(type), titleFromEventType(type), std::nullopt, Json::object(), time);
    }
    return std::nullopt;
}

} // namespace orvane
