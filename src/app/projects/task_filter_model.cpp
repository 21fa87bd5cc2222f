/*
 * Sorts and filters the rows of a TaskListModel and keeps five counters over the unfiltered list.
 * The setters store a criterion and invalidate the proxy, which then asks filterAcceptsRow and
 * lessThan again; both read whole ServerTask records through taskAt rather than model roles.
 * Signals of the source drive recount, while changes of the proxy's own rows drive updateCount.
 */
#include "app/projects/task_filter_model.h"

#include "app/home/row_count_signals.h"
#include "presentation/task_filters.h"

namespace orvane {

TaskFilterModel::TaskFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // Without a sort column the proxy keeps the source order and does not use lessThan. That
    // method ignores the column, so 0 serves for the whole row.
    sort(0);
    connectRowCountChanges(this, this, &TaskFilterModel::updateCount);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        if (QAbstractItemModel *source = sourceModel()) {
            // The counters cover every task, also those the filter hides.
            connect(source, &QAbstractItemModel::rowsInserted, this, &TaskFilterModel::recount);
            connect(source, &QAbstractItemModel::rowsRemoved, this, &TaskFilterModel::recount);
            connect(source, &QAbstractItemModel::modelReset, this, &TaskFilterModel::recount);
            connect(source, &QAbstractItemModel::dataChanged, this, &TaskFilterModel::recount);
            // A run's start or end moves its task between the filter's groups
            // and the status sort's ranks.
            connect(source, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                        if (roles.contains(TaskListModel::RunningRole)) {
                            invalidate();
                        }
                    });
        }
        // Runs with no source as well, which sets the counters back to zero.
        recount();
    });
}

const ServerTask *TaskFilterModel::taskAt(int sourceRow) const
{
    const auto *tasks = qobject_cast<const TaskListModel *>(sourceModel());
    if (!tasks || sourceRow < 0 || sourceRow >= tasks->tasks().size()) {
        return nullptr;
    }
    // Points into the source's list: use it at once, as the next change of that list can
    // invalidate it.
    return &tasks->tasks().at(sourceRow);
}

const QSet<QString> &TaskFilterModel::runningIds() const
{
    // The function returns a reference, so the empty set must outlive the call.
    static const QSet<QString> none;
    const auto *tasks = qobject_cast<const TaskListModel *>(sourceModel());
    return tasks ? tasks->runningIds() : none;
}

bool TaskFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_UNUSED(sourceParent)
    const ServerTask *task = taskAt(sourceRow);
    return task && taskPassesFilter(*task, m_filter, runningIds()) && taskMatchesSearch(*task, m_search);
}

bool TaskFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ServerTask *a = taskAt(left.row());
    const ServerTask *b = taskAt(right.row());
    // A missing record gives false in both directions, so such rows count as equal.
    return a && b && taskSortsBefore(*a, *b, m_sort, runningIds());
}

void TaskFilterModel::setFilter(const QString &filter)
{
    if (filter != m_filter) {
        m_filter = filter;
        invalidateFilter();
        Q_EMIT filterChanged();
    }
}

void TaskFilterModel::setSortKey(const QString &sort)
{
    if (sort != m_sort) {
        m_sort = sort;
        // A new key changes the order, so this sorts again; the filter and search setters only
        // re-test which rows pass.
        invalidate();
        Q_EMIT sortKeyChanged();
    }
}

void TaskFilterModel::setSearchText(const QString &text)
{
    if (text != m_search) {
        m_search = text;
        invalidateFilter();
        Q_EMIT searchTextChanged();
    }
}

void TaskFilterModel::resetFilters()
{
    setSearchText(QString());
    setFilter(QStringLiteral("all"));
}

void TaskFilterModel::updateCount()
{
    if (rowCount() != m_count) {
        m_count = rowCount();
        Q_EMIT countChanged();
    }
}

void TaskFilterModel::recount()
{
    // Slots follow the accessors total() to chat(). Groups overlap: a failed chat task adds one to
    // slots 0, 2 and 4, so the groups need not add up to the total.
    int counts[5] = {0, 0, 0, 0, 0};
    const auto *tasks = qobject_cast<const TaskListModel *>(sourceModel());
    if (tasks) {
        for (const ServerTask &task : tasks->tasks()) {
            ++counts[0];
            counts[1] += isTaskRunning(task, tasks->runningIds()) ? 1 : 0;
            counts[2] += task.status == u"failed" ? 1 : 0;
            counts[3] += task.status == u"done" ? 1 : 0;
            counts[4] += task.taskMode == u"chat" ? 1 : 0;
        }
    }
    if (!std::equal(std::begin(counts), std::end(counts), std::begin(m_counts))) {
        std::copy(std::begin(counts), std::end(counts), std::begin(m_counts));
        Q_EMIT countsChanged();
    }
}

} // namespace orvane
