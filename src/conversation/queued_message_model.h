#pragma once

#include "core/queued_message.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace orvane {

class MessageQueue;

// The open task's waiting messages ("В очереди"), oldest first. An edit
// changes its row in place, so a bubble being edited keeps its place.
class QueuedMessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TaskDetailViewState.queued is the one instance")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "messageId" (text)
        TextRole,                  // "text" (text)
    };
    Q_ENUM(Role)

    explicit QueuedMessageModel(MessageQueue *queue, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Shows the task's messages; a blank id shows none.
    void setTask(const QString &taskId);
    [[nodiscard]] const QList<QueuedMessage> &messages() const { return m_messages; }

Q_SIGNALS:
    void countChanged();

private:
    void refresh();

    QPointer<MessageQueue> m_queue;
    QString m_taskId;
    QList<QueuedMessage> m_messages;
};

} // namespace orvane
