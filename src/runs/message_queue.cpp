/*
 * Keeps the waiting messages of each task in sending order and emits changed() when a task's list
 * is altered, so that it can be saved. A task without messages has no entry in the map:
 * hasMessages() asks for the key alone, and restore() and take() keep to this. Sending is left to
 * the caller, which asks releasesNext() about the ended run and then takes a message out.
 */
#include "runs/message_queue.h"

#include "core/records.h"
#include "runs/local_run.h"

namespace orvane {

// Emits no changed(): the data has just come from the saved state.
void MessageQueue::restore(QueuedMessagesByTask byTask)
{
    m_byTask.clear();
    for (auto it = byTask.begin(); it != byTask.end(); ++it) {
        QList<QueuedMessage> kept;
        for (QueuedMessage &message : it.value()) {
            message.text = message.text.trimmed();
            if (!message.text.isEmpty() && !message.id.isEmpty()) {
                kept.append(std::move(message));
            }
        }
        if (!it.key().isEmpty() && !kept.isEmpty()) {
            m_byTask.insert(it.key(), std::move(kept));
        }
    }
}

std::optional<QueuedMessage> MessageQueue::add(const QString &taskId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (taskId.isEmpty() || trimmed.isEmpty()) {
        return std::nullopt;
    }
    QueuedMessage message{newLocalId(), trimmed};
    m_byTask[taskId].append(message);
    Q_EMIT changed(taskId);
    return message;
}

bool MessageQueue::edit(const QString &taskId, const QString &id, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return remove(taskId, id);
    }
    auto found = m_byTask.find(taskId);
    if (found == m_byTask.end()) {
        return false;
    }
    for (QueuedMessage &message : *found) {
        if (message.id == id) {
            // An unchanged text still counts as found, but causes no save.
            if (message.text != trimmed) {
                message.text = trimmed;
                Q_EMIT changed(taskId);
            }
            return true;
        }
    }
    return false;
}

bool MessageQueue::remove(const QString &taskId, const QString &id)
{
    return take(taskId, id).has_value();
}

std::optional<QueuedMessage> MessageQueue::take(const QString &taskId, const QString &id)
{
    auto found = m_byTask.find(taskId);
    if (found == m_byTask.end()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (found->at(i).id == id) {
            // Moved out before the erase, which destroys the list and makes found invalid.
            QueuedMessage message = found->takeAt(i);
            if (found->isEmpty()) {
                m_byTask.erase(found);
            }
            Q_EMIT changed(taskId);
            return message;
        }
    }
    return std::nullopt;
}

std::optional<QueuedMessage> MessageQueue::first(const QString &taskId) const
{
    // constFind() adds no entry for an unknown task, as operator[] would.
    const auto found = m_byTask.constFind(taskId);
    if (found == m_byTask.cend() || found->isEmpty()) {
        return std::nullopt;
    }
    return found->first();
}

void MessageQueue::dropTask(const QString &taskId)
{
    if (m_byTask.remove(taskId) > 0) {
        Q_EMIT changed(taskId);
    }
}

bool MessageQueue::releasesNext(const LocalRun &run)
{
    // result() is empty when no engine run ended, so such a run releases nothing.
    return !run.isCancelled() && !run.error() && run.result() && run.result()->status == QLatin1String("completed");
}

} // namespace orvane
