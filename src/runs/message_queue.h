#pragma once

#include "core/queued_message.h"

#include <QObject>

#include <optional>

namespace orvane {

class LocalRun;

// The messages that wait for their task's run to end, per task. They belong
// to the task, not to a screen: they are saved with the state and go out
// whether or not the task is open when its run ends.
class MessageQueue : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] QList<QueuedMessage> messages(const QString &taskId) const { return m_byTask.value(taskId); }
    [[nodiscard]] bool hasMessages(const QString &taskId) const { return m_byTask.contains(taskId); }
    [[nodiscard]] const QueuedMessagesByTask &all() const { return m_byTask; }

    // The saved queues; blank texts and tasks without messages are dropped.
    void restore(QueuedMessagesByTask byTask);
    // Queues the trimmed text at the end; a blank text queues nothing.
    std::optional<QueuedMessage> add(const QString &taskId, const QString &text);
    // A blank text removes the message. False when the message is not there.
    bool edit(const QString &taskId, const QString &id, const QString &text);
    bool remove(const QString &taskId, const QString &id);
    // Takes the message out to send it; none when it is not there.
    std::optional<QueuedMessage> take(const QString &taskId, const QString &id);
    // The message that goes next; none when the task has none.
    [[nodiscard]] std::optional<QueuedMessage> first(const QString &taskId) const;
    // The task is gone: its messages with it.
    void dropTask(const QString &taskId);

    // A run whose end sends the task's next message: it ended completed,
    // neither stopped nor with an error.
    [[nodiscard]] static bool releasesNext(const LocalRun &run);

Q_SIGNALS:
    // The task's messages changed (saved data).
    void changed(const QString &taskId);

private:
    QueuedMessagesByTask m_byTask;
};

} // namespace orvane
