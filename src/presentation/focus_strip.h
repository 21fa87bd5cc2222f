#pragma once

// The one line under a task's header that says where the task stands: an
// icon and a colour, a title and an explanation chosen from the task's
// status, its mode, its plan and whether a run is active, plus the run metric.

#include "core/records.h"

#include <QList>
#include <QString>

namespace orvane {

struct FocusStripState {
    // Names the views map to their icons and palette roles.
    enum class Icon { Sync, ErrorOutline, CheckCircle, Assignment, AllInclusive, Forum };
    enum class Tone { Accent, Danger, Success, PlanAccent };

    Icon icon = Icon::Forum;
    Tone tone = Tone::Accent;
    QString title;
    QString line;

    friend bool operator==(const FocusStripState &, const FocusStripState &) = default;
};

// `active`: a run of the task is in progress here, or a plan step is running
// or queued. `stepsDone` counts the plan steps that are done.
[[nodiscard]] FocusStripState focusStripState(const QString &taskStatus, bool chatTask, bool active, int stepsDone,
                                              int stepsTotal);
[[nodiscard]] FocusStripState focusStripState(const ServerTask &task, bool active, const QList<TaskSubtask> &steps);

// The run metric's value: "идет" while active, "-" otherwise.
[[nodiscard]] QString focusRunMetric(bool active);

} // namespace orvane
