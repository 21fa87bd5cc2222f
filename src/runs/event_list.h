#pragma once

// A task's list of progress events as it is kept live: cut to its newest
// events, joined with stored events without duplicates, grown by live ones.

#include "core/json_value.h"
#include "core/records.h"

#include <QList>
#include <QString>

namespace orvane {

// Every event list of a task (its live feed, a load of stored events) is cut to this.
inline constexpr qsizetype kTaskEventLimit = 80;

// The last n elements (all of them when there are at most n).
template<typename T>
[[nodiscard]] QList<T> takeLast(const QList<T> &list, qsizetype n)
{
    return list.size() <= n ? list : list.mid(list.size() - n);
}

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
