#pragma once

#include "core/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The task list of the selected project, in the server's order (a new task
// first). Read-only for QML: the Projects controller replaces it.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Projects.tasks gives the list")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "taskId": the backend's id (text)
        TitleRole,                 // "title" (text)
        DescriptionRole,           // "description" (text)
        StatusRole,                // "status": TaskStatus value; Other for a text the client does not know
        StatusTextRole,            // "statusText": the status as the backend sent it (text)
        StatusLabelRole,           // "statusLabel": the status in Russian words (text)
        TaskModeRole,              // "taskMode": "chat" or a staged mode (text)
        IsChatRole,                // "isChat" (bool)
        CreatedAtRole,             // "createdAt" (date-time)
        UpdatedAtRole,             // "updatedAt" (date-time)
        RunningRole,               // "running": a local agent works on it now (bool)
        WaitingRole,               // "waiting": its run waits for another run in its folder to end (bool)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<ServerTask> &tasks() const { return m_tasks; }
    // Ids of the tasks a local agent works on now, listed or not.
    [[nodiscard]] const QSet<QString> &runningIds() const { return m_running; }

    // Shows `tasks`: rows of the same ids that kept their place are updated in
    // place, one new task first is inserted, anything else resets the list.
    void setTasks(const QList<ServerTask> &tasks);
    // The tasks that run now and those of them waiting for their folder; only
    // rows whose marks change are reported.
    void setRunState(const QStringList &runningIds, const QStringList &waitingIds);

Q_SIGNALS:
    void countChanged();

private:
    // `tasks` has the ids of the rows shown, in their order.
    void updateInPlace(const QList<ServerTask> &tasks);

    QList<ServerTask> m_tasks;
    QSet<QString> m_running;
    QSet<QString> m_waiting;
};

} // namespace orvane
