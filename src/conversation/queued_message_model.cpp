/*
 * Mirrors one task's queued messages into a list model. Both a queue change for that task and a
 * switch of task lead to refresh(), which compares the new list with the shown one by id and picks
 * the smallest update it recognises: edited texts, one removal, one append, or else a full reset.
 */
#include "conversation/queued_message_model.h"

#include "runs/message_queue.h"

#include <algorithm>

namespace orvane {

QueuedMessageModel::QueuedMessageModel(MessageQueue *queue, QObject *parent)
    : QAbstractListModel(parent)
    , m_queue(queue)
{
    if (m_queue) {
        // The queue reports changes for every task, so those of other tasks are filtered out here.
        // Passing this as context ends the connection with the model.
        connect(m_queue, &MessageQueue::changed, this, [this](const QString &taskId) {
            if (taskId == m_taskId) {
                refresh();
            }
        });
    }
}

int QueuedMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant QueuedMessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QueuedMessage &message = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        return message.id;
    case TextRole:
    case Qt::DisplayRole:
        return message.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueuedMessageModel::roleNames() const
{
    return {{IdRole, "messageId"}, {TextRole, "text"}};
}

void QueuedMessageModel::setTask(const QString &taskId)
{
    if (taskId == m_taskId) {
        return;
    }
    m_taskId = taskId;
    refresh();
}

void QueuedMessageModel::refresh()
{
    // Without a queue or a task id the list is empty, which clears the rows shown before.
    const QList<QueuedMessage> next =
        m_queue && !m_taskId.isEmpty() ? m_queue->messages(m_taskId) : QList<QueuedMessage>{};
    const auto sameId = [](const QueuedMessage &a, const QueuedMessage &b) { return a.id == b.id; };
    const qsizetype before = m_messages.size();
    // The size check must come first: std::equal reads as many elements from the second list as
    // the first one has.
    if (next.size() == before && std::equal(next.cbegin(), next.cend(), m_messages.cbegin(), sameId)) {
        // Same messages, maybe edited.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (next.at(i).text != m_messages.at(i).text) {
                m_messages[i] = next.at(i);
                Q_EMIT dataChanged(index(int(i)), index(int(i)), {TextRole, Qt::DisplayRole});
            }
        }
        return;
    }
    // One taken off the front (sent) or the end changed: the rows that stay keep their delegates.
    if (next.size() == before - 1) {
        // Each row in turn is tried as the missing one. Ids 1, 2, 3 becoming 1, 3: without row 0
        // the rest is 2, 3, no match; without row 1 it is 1, 3, so row 1 is removed.
        for (qsizetype gone = 0; gone < before; ++gone) {
            QList<QueuedMessage> rest = m_messages;
            rest.removeAt(gone);
            if (std::equal(next.cbegin(), next.cend(), rest.cbegin(), sameId)) {
                beginRemoveRows({}, int(gone), int(gone));
                // The data must change between the begin and end calls, or views would see a row
                // count that disagrees with the announced removal.
                m_messages = next;
                endRemoveRows();
                Q_EMIT countChanged();
                return;
            }
        }
    }
    // Only an addition at the end counts: 1, 2 becoming 1, 2, 3 inserts row 2, while a message put
    // in the middle falls through to the reset.
    if (next.size() == before + 1 && std::equal(m_messages.cbegin(), m_messages.cend(), next.cbegin(), sameId)) {
        beginInsertRows({}, int(before), int(before));
        m_messages = next;
        endInsertRows();
        Q_EMIT countChanged();
        return;
    }
    // Takes whatever is left, such as a reorder, several changes at once or another task's
    // messages.
    beginResetModel();
    m_messages = next;
    endResetModel();
    // A reset can keep the length, as when two messages swap places, and then the count has not
    // changed.
    if (m_messages.size() != before) {
        Q_EMIT countChanged();
    }
}

} // namespace orvane
