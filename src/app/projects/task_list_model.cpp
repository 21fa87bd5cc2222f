/*
 * Holds the task records and the ids of running and waiting tasks, and serves both as roles of a
 * flat list. setTasks compares the new list with the held one by id and announces the narrowest of
 * three changes: rows updated in place, one row inserted at the top, or a full reset. setRunState
 * replaces the id sets separately, so the run state outlasts a change of task list.
 */
#include "app/projects/task_list_model.h"

#include "presentation/status_labels.h"

namespace orvane {

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // Also rejects an index of another model or past the end, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ServerTask &task = m_tasks.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return task.title;
    case IdRole:
        return task.id;
    case DescriptionRole:
        return task.description;
    case StatusRole:
        return int(task.statusValue());
    case StatusTextRole:
        return task.status;
    case StatusLabelRole:
        return taskStatusLabel(task.status, task.taskMode);
    case TaskModeRole:
        return task.taskMode;
    case IsChatRole:
        return task.isChatMode();
    case CreatedAtRole:
        return task.createdAt.dateTime();
    case UpdatedAtRole:
        return task.updatedAt.dateTime();
    case RunningRole:
        return m_running.contains(task.id);
    case WaitingRole:
        return m_waiting.contains(task.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {
        {IdRole, "taskId"},           {TitleRole, "title"},           {DescriptionRole, "description"},
        {StatusRole, "status"},       {StatusTextRole, "statusText"}, {StatusLabelRole, "statusLabel"},
        {TaskModeRole, "taskMode"},   {IsChatRole, "isChat"},         {CreatedAtRole, "createdAt"},
        {UpdatedAtRole, "updatedAt"}, {RunningRole, "running"},       {WaitingRole, "waiting"},
    };
}

// Needs the same ids in the same order as the held list, since records are matched by position.
void TaskListModel::updateInPlace(const QList<ServerTask> &tasks)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const ServerTask &now = tasks.at(i);
        const ServerTask &before = m_tasks.at(i);
        const bool changed = now.title != before.title || now.description != before.description
            || now.status != before.status || now.taskMode != before.taskMode || !(now.createdAt == before.createdAt)
            || !(now.updatedAt == before.updatedAt);
        // Stored even when no compared field differs. The comparison comes first because this
        // overwrites the record it reads.
        m_tasks[i] = now;
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }
}

void TaskListModel::setTasks(const QList<ServerTask> &tasks)
{
    bool sameIds = tasks.size() == m_tasks.size();
    for (qsizetype i = 0; sameIds && i < tasks.size(); ++i) {
        sameIds = tasks.at(i).id == m_tasks.at(i).id;
    }
    if (sameIds) {
        // The usual refresh: the same tasks, some of them changed.
        updateInPlace(tasks);
        return;
    }
    if (tasks.size() == m_tasks.size() + 1) {
        bool prepended = true;
        // Compares shifted by one: held [a, b] and new [c, a, b] match. An empty list given one
        // task matches too, as nothing is left to compare.
        for (qsizetype i = 0; prepended && i < m_tasks.size(); ++i) {
            prepended = tasks.at(i + 1).id == m_tasks.at(i).id;
        }
        if (prepended) {
            beginInsertRows({}, 0, 0);
            m_tasks.prepend(tasks.first());
            endInsertRows();
            Q_EMIT countChanged();
            // The refresh may have changed the older rows too.
            updateInPlace(tasks);
            return;
        }
    }
    // Read before the assignment makes the sizes equal. Going from [a, b] to [b, a] resets the
    // rows but announces no new count.
    const bool countChanges = tasks.size() != m_tasks.size();
    beginResetModel();
    m_tasks = tasks;
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

void TaskListModel::setRunState(const QStringList &runningIds, const QStringList &waitingIds)
{
    QSet<QString> running(runningIds.cbegin(), runningIds.cend());
    QSet<QString> waiting(waitingIds.cbegin(), waitingIds.cend());
    if (running == m_running && waiting == m_waiting) {
        return;
    }
    // After the swaps the locals hold the old sets for the loop to compare, and receivers of the
    // first signal already read the complete new state. Going from running {a} to {b} reports rows
    // a and b; an id without a row is kept and shows once its task arrives.
    std::swap(m_running, running);
    std::swap(m_waiting, waiting);
    for (qsizetype row = 0; row < m_tasks.size(); ++row) {
        const QString &id = m_tasks.at(row).id;
        QList<int> roles;
        if (m_running.contains(id) != running.contains(id)) {
            roles << RunningRole;
        }
        if (m_waiting.contains(id) != waiting.contains(id)) {
            roles << WaitingRole;
        }
        if (!roles.isEmpty()) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at, roles);
        }
    }
}

} // namespace orvane
