#pragma once

// Stored run events read back into progress events, and the merging of
// stored, cached and live event lists without duplicates.

#include "core/json_value.h"
#include "core/records.h"
#include "core/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Every event list of the task screen (shown, cached, loaded) is cut to this.
inline constexpr qsizetype kTaskEventLimit = 80;
// Stored events are read for at most this many runs per load.
inline constexpr qsizetype kStoredEventRuns = 3;

// The last n elements (all of them when there are at most n).
template<typename T>
[[nodiscard]] QList<T> takeLast(const QList<T> &list, qsizetype n)
{
    return list.size() <= n ? list : list.mid(list.size() - n);
}

// The run ids whose stored events a load reads: each plan step's run id in
// plan order, blank ones and repeats dropped, the first kStoredEventRuns.
[[nodiscard]] QStringList storedEventRunIds(const QList<TaskSubtask> &steps);

// The stored event's time: the payload's "created_at", else the event's own;
// none when neither is a non-blank text that parses. Local time.
[[nodiscard]] std::optional<Timestamp> runEventCreatedAt(const Json &json, const Json &payload);

// One stored run event ({"event_type", "created_at", "payload"}) as a
// progress event; none for one with nothing to show (no payload title,
// message or summary, and a blank, "ping" or "delta" type). Total: any JSON
// value gives a result.
[[nodiscard]] std::optional<ProcessEvent> eventFromServerRun(const Json &json);

// A canonical text of a metadata object: its keys sorted; "" for an empty one.
[[nodiscard]] QString eventMetadataKey(const Json &metadata);

// Both lists as one, oldest first, without events equal in kind, title,
// detail, metadata key and whole second; the last kTaskEventLimit of them.
[[nodiscard]] QList<ProcessEvent> mergeProcessEvents(const QList<ProcessEvent> &a, const QList<ProcessEvent> &b);

// Whether two lists show the same: equal length, and at each position equal
// kind, title, detail, metadata key and millisecond.
[[nodiscard]] bool processEventListsMatch(const QList<ProcessEvent> &a, const QList<ProcessEvent> &b);

// `events` with the taken ones appended, each unless it repeats the list's
// current last event in kind, title and detail; the last kTaskEventLimit.
[[nodiscard]] QList<ProcessEvent> appendLiveEvents(QList<ProcessEvent> events, const QList<ProcessEvent> &taken);

} // namespace orvane
