/*
 * Decides which tasks a list shows and in what order. visibleTasks copies the tasks that pass both
 * the filter and the search, then sorts the copies with taskSortsBefore, which turns to
 * taskSortRank when sorting by status. Running is judged from the task itself or from the set of
 * running ids, so the filter and the sort must be given the same set to agree.
 */
#include "presentation/task_filters.h"

#include "presentation/status_labels.h"

#include <algorithm>

namespace orvane {

bool isTaskRunning(const ServerTask &task, const QSet<QString> &runningTaskIds)
{
    return task.isRunning() || runningTaskIds.contains(task.id);
}

int taskSortRank(const ServerTask &task, const QSet<QString> &runningTaskIds)
{
    // Tested before the status, so a failed task in the running set ranks 0, though the
    // "attention" filter still keeps it.
    if (isTaskRunning(task, runningTaskIds)) {
        return 0;
    }
    if (task.status == u"failed") {
        return 1;
    }
    if (task.status == u"planning") {
        return 2;
    }
    if (task.status == u"discussion") {
        return 3;
    }
    if (task.status == u"done") {
        return 4;
    }
    return 5;
}

bool taskPassesFilter(const ServerTask &task, const QString &filter, const QSet<QString> &runningTaskIds)
{
    if (filter == u"running") {
        return isTaskRunning(task, runningTaskIds);
    }
    if (filter == u"attention") {
        return task.status == u"failed";
    }
    if (filter == u"done") {
        return task.status == u"done";
    }
    if (filter == u"chat") {
        return task.taskMode == u"chat";
    }
    return true;
}

bool taskMatchesSearch(const ServerTask &task, const QString &needle)
{
    const QString text = needle.trimmed().toLower();
    if (text.isEmpty()) {
        return true;
    }
    return task.title.toLower().contains(text) || task.description.toLower().contains(text)
        || taskStatusLabel(task.status, task.taskMode).toLower().contains(text);
}

bool taskSortsBefore(const ServerTask &a, const ServerTask &b, const QString &sort, const QSet<QString> &runningTaskIds)
{
    if (sort == u"created") {
        // The operands are swapped to put the newest first.
        return b.createdAt < a.createdAt;
    }
    if (sort == u"status") {
        const int rankA = taskSortRank(a, runningTaskIds);
        const int rankB = taskSortRank(b, runningTaskIds);
        // Equal ranks fall through to the latest update.
        if (rankA != rankB) {
            return rankA < rankB;
        }
    }
    return b.updatedAt < a.updatedAt;
}

QList<ServerTask> visibleTasks(const QList<ServerTask> &tasks, const QString &filter, const QString &search,
                               const QString &sort, const QSet<QString> &runningTaskIds)
{
    QList<ServerTask> kept;
    for (const ServerTask &task : tasks) {
        if (taskPassesFilter(task, filter, runningTaskIds) && taskMatchesSearch(task, search)) {
            kept.append(task);
        }
    }
    // Stable, so tasks with equal keys keep their given order. The comparison must stay strict:
    // true for equal tasks would break the sort's contract.
    std::stable_sort(kept.begin(), kept.end(), [&](const ServerTask &a, const ServerTask &b) {
        return taskSortsBefore(a, b, sort, runningTaskIds);
    });
    return kept;
}

} // namespace orvane
