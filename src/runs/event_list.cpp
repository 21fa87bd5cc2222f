/*
 * Joins, compares and extends lists of progress events, each with its own idea of sameness.
 * Merging compares whole seconds and metadata, matching compares milliseconds and metadata, and
 * appending live events looks at neither time nor metadata. The first two rely on
 * eventMetadataKey, so that the order of top-level keys makes no difference. Merging and appending
 * cut to the limit as their last step, after repeats are gone, so repeats take no places from
 * older events.
 */
#include "runs/event_list.h"

#include "core/json.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

qint64 wholeMilliseconds(const Timestamp &time)
{
    // Finer parts are cut off: 1500999 microseconds give 1500.
    return time.usecsSinceEpoch() / 1000;
}

// The readable form of a map whose JSON text cannot be written.
QString plainTextForm(const Json &object)
{
    QStringList parts;
    for (const auto &[key, value] : object.items()) {
        parts << QString::fromUtf8(key.data(), qsizetype(key.size())) + u": "_s + json::textForm(value);
    }
    return u'{' + parts.join(u", "_s) + u'}';
}

QString mergeKey(const ProcessEvent &event)
{
    // The separator keeps neighbouring fields apart, as "ab" with "c" would otherwise equal "a"
    // with "bc". A missing detail counts as an empty one here. Times from 1000 to 1999 ms share a
    // key.
    const QChar separator(0x0001);
    return event.kind + separator + event.title + separator + event.detail.value_or(QString()) + separator
        + eventMetadataKey(event.metadata) + separator + QString::number(wholeMilliseconds(event.createdAt) / 1000);
}

} // namespace

QString eventMetadataKey(const Json &metadata)
{
    if (!metadata.is_object()) {
        // Null gives the same key as an empty object.
        return metadata.is_null() ? QString() : json::textForm(metadata);
    }
    if (metadata.empty()) {
        return {};
    }
    // Byte order of UTF-8 keys is the order of their code points.
    std::vector<std::pair<std::string, const Json *>> members;
    members.reserve(metadata.size());
    for (const auto &[key, value] : metadata.items()) {
        members.emplace_back(key, &value);
    }
    std::sort(members.begin(), members.end(),
              [](const auto &left, const auto &right) { return left.first < right.first; });
    // Only the top-level keys are put in order here; nested values are copied in as they are.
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
    // Stability matters for equal times: events of `a` stay ahead of those of `b`, and the loop
    // below keeps the first of each set of duplicates.
    std::stable_sort(all.begin(), all.end(), [](const ProcessEvent &left, const ProcessEvent &right) {
        return left.createdAt < right.createdAt;
    });

    QList<ProcessEvent> kept;
    kept.reserve(all.size());
    QSet<QString> seen;
    seen.reserve(all.size());
    for (ProcessEvent &event : all) {
        // The key has to be built before the event is moved from.
        const QString key = mergeKey(event);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        kept << std::move(event);
    }
    return takeLast(kept, kTaskEventLimit);
}

bool processEventListsMatch(const QList<ProcessEvent> &a, const QList<ProcessEvent> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Copies of a QList share their data until one is changed, so the same address and size mean
    // the same events, without building any keys.
    if (a.constData() == b.constData()) {
        return true;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ProcessEvent &left = a.at(i);
        const ProcessEvent &right = b.at(i);
        // The metadata keys come last because each one sorts and writes out JSON.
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
    for (const ProcessEvent &event : taken) {
        if (!events.isEmpty()) {
            // Refers to the growing list, so repeats within `taken` collapse too: A, A, B, A adds
            // A, B, A to an empty list.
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
