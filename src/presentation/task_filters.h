#pragma once

#include "core/records.h"

#include <QList>
#include <QSet>
#include <QString>

namespace orvane {

// The project workspace's view of a task list: which tasks count as running,
// the filter chips, the search and the three sorts.

// Working on the server ("development", "testing") or by a local agent now.
[[nodiscard]] bool isTaskRunning(const ServerTask &task, const QSet<QString> &runningTaskIds);

// 0 running, 1 failed, 2 planning, 3 discussion, 4 done, 5 anything else.
[[nodiscard]] int taskSortRank(const ServerTask &task, const QSet<QString> &runningTaskIds);

// "all", "running", "attention", "done" or "chat"; an unknown filter keeps every task.
[[nodiscard]] bool taskPassesFilter(const ServerTask &task, const QString &filter, const QSet<QString> &runningTaskIds);

// The title, the description or the status label contains `needle` (trimmed,
// any letter case); an empty needle matches every task.
[[nodiscard]] bool taskMatchesSearch(const ServerTask &task, const QString &needle);

// Whether `a` comes before `b` under "updated", "status" or "created" (any
// other value sorts as "updated").
[[nodiscard]] bool taskSortsBefore(const ServerTask &a, const ServerTask &b, const QString &sort,
                                   const QSet<QString> &runningTaskIds);

// Filtered, searched and sorted; the given list is left as it is.
[[nodiscard]] QList<ServerTask> visibleTasks(const QList<ServerTask> &tasks, const QString &filter,
                                             const QString &search, const QString &sort,
                                             const QSet<QString> &runningTaskIds);

} // namespace orvane
