#pragma once

// Stored run events read back into progress events; the list rules they are
// merged by are in runs/event_list.h.

#include "core/json_value.h"
#include "core/records.h"
#include "core/timestamp.h"
#include "runs/event_list.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Stored events are read for at most this many runs per load.
inline constexpr qsizetype kStoredEventRuns = 3;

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

} // namespace orvane
