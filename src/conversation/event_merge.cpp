/*
 * Turns stored run events into progress events and combines event lists for display. Stored JSON
 * passes through eventFromServerRun, which picks the best available text, and mergeProcessEvents
 * then sorts two lists by time and drops repeats. eventMetadataKey gives metadata a comparable
 * text for both the merging and the list comparison. The functions share no mutable state, and the
 * two that build event lists end by cutting them to the newest kTaskEventLimit entries.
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

qint64 wholeMilliseconds(const Timestamp &time)
{
    return time.usecsSinceEpoch() / 1000;
}

// The readable form of a map whose JSON text cannot be written.
QString plainTextForm(const Json &object)
{
    // Joined by hand, because this runs after dump() has thrown on the same object.
    QStringList parts;
    for (const auto &[key, value] : object.items()) {
        parts << QString::fromUtf8(key.data(), qsizetype(key.size())) + u": "_s + json::textForm(value);
    }
    return u'{' + parts.join(u", "_s) + u'}';
}

// Two events with the same key count as one in a merge. The separator keeps neighbouring fields
// apart, so kind "ab" with title "c" differs from "a" with "bc". A missing detail and an empty one
// give the same key. Time counts by whole second: 12300 ms and 12900 ms both become 12, while
// 12999 ms and 13000 ms differ.
QString mergeKey(const ProcessEvent &event)
{
    const QChar separator(0x0001);
    return event.kind + separator + event.title + separator + event.detail.value_or(QString()) + separator
        + eventMetadataKey(event.metadata) + separator + QString::number(wholeMilliseconds(event.createdAt) / 1000);
}

} // namespace

QStringList storedEventRunIds(const QList<TaskSubtask> &steps)
{
    QStringList ids;
    for (const TaskSubtask &step : steps) {
        // Counts the ids kept, not the steps visited, so skipped steps do not use up the limit.
        if (ids.size() >= kStoredEventRuns) {
            break;
        }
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
    // A null value to bind the reference to when there is no payload; it is not an object, so the
    // payload block is skipped. Being static, it outlives the call's references.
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

        // A title in the payload wins over message and summary. Its detail is passed on unclipped,
        // and only a blank kind is derived from the event type.
        if (!title.isEmpty()) {
            if (kind.isEmpty()) {
                kind = kindFromEventType(type);
            }
            return ProcessEvent(kind, title, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail),
                                std::move(metadata), time);
        }

        // The summary is consulted only when no message is found; a message that is found but
        // blank does not fall back to it.
        const Json *textValue = json::member(payload, "message");
        if (!textValue) {
            textValue = json::member(payload, "summary");
        }
        const QString text = textValue ? json::textForm(*textValue).trimmed() : QString();
        if (!text.isEmpty()) {
            return ProcessEvent(kindFromEventType(type), titleFromEventType(type), clipText(text, kStoredTextLimit),
                                std::move(metadata), time);
        }
    }

    // Reached without an object payload, and also by one that had neither title nor text. "delta"
    // is matched anywhere in the type, so "message_delta" is dropped, while "ping" must match
    // exactly.
    if (!type.trimmed().isEmpty() && !type.contains(u"delta"_s) && type != u"ping") {
        return ProcessEvent(kindFromEventType(type), titleFromEventType(type), std::nullopt, Json::object(), time);
    }
    return std::nullopt;
}

QString eventMetadataKey(const Json &metadata)
{
    if (!metadata.is_object()) {
        return metadata.is_null() ? QString() : json::textForm(metadata);
    }
    if (metadata.empty()) {
        return {};
    }
    // Byte order of UTF-8 keys is the order of their code points.
    std::vector<std::pair<std::string, const Json *>> members;
    // Holds pointers into metadata instead of copies; they stay valid because metadata is not
    // changed here.
    members.reserve(metadata.size());
    for (const auto &[key, value] : metadata.items()) {
        members.emplace_back(key, &value);
    }
    std::sort(members.begin(), members.end(),
              [](const auto &left, const auto &right) { return left.first < right.first; });
    // Only the top-level keys are put in order; nested objects are copied as they are.
    Json sorted = Json::object();
    for (const auto &[key, value] : members) {
        sorted[key] = *value;
    }
    try {
        return QString::fromStdString(sorted.dump());
    } catch (const Json::exception &) {
        // Only a text that is not UTF-8 fails to encode.
        return plainTextForm(sorted);
    }
}

QList<ProcessEvent> mergeProcessEvents(const QList<ProcessEvent> &a, const QList<ProcessEvent> &b)
{
    QList<ProcessEvent> all;
    all.reserve(a.size() + b.size());
    all << a << b;
    // The stable sort keeps events of equal time in their input order, a before b. The loop below
    // keeps the first of each key, so the earliest event survives, and at equal times the one from
    // a.
    std::stable_sort(all.begin(), all.end(), [](const ProcessEvent &left, const ProcessEvent &right) {
        return left.createdAt < right.createdAt;
    });

    QList<ProcessEvent> kept;
    kept.reserve(all.size());
    QSet<QString> seen;
    seen.reserve(all.size());
    for (ProcessEvent &event : all) {
        const QString key = mergeKey(event);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        kept << std::move(event);
    }
    // Cutting after the duplicates are gone lets the limit count distinct events only.
    return takeLast(kept, kTaskEventLimit);
}

bool processEventListsMatch(const QList<ProcessEvent> &a, const QList<ProcessEvent> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Lists that share one buffer, as unmodified QList copies do, are equal without a look at the
    // elements.
    if (a.constData() == b.constData()) {
        return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ProcessEvent &left = a.at(i);
        const ProcessEvent &right = b.at(i);
        // The metadata keys come last because building them sorts and serialises JSON; an earlier
        // difference skips that work.
        if (left.kind != right.kind || left.title != right.title || left.detail != right.detail
            || wholeMilliseconds(left.createdAt) != wholeMilliseconds(right.createdAt)
            || eventMetadataKey(left.metadata) != eventMetadataKey(right.metadata)) {
            return false;
        }
    }
    return true;
}

QList<ProcessEvent> appendLiveEvents(QList<ProcessEvent> events, const QList<ProcessEvent> &taken)
{
    // Each event is compared with the end of the growing list, so repeats within taken collapse
    // too. Time and metadata are ignored, and only neighbours count: A, A, B, A becomes A, B, A.
    for (const ProcessEvent &event : taken) {
        if (!events.isEmpty()) {
            const ProcessEvent &last = events.constLast();
            if (last.kind == event.kind && last.title == event.title && last.detail == event.detail) {
                continue;
            }
        }
        events << event;
    }
    return takeLast(events, kTaskEventLimit);
}

} // namespace orvane
