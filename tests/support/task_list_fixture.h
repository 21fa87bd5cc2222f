#pragma once

#include "app/projects/task_list_model.h"
#include "core/records.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// A TaskListModel filled from plain QML data, for the view tests and the
// shots (the real one is only handed out by Projects). Each entry is a map
// with "id", "title", "description", "status", "taskMode" and the times,
// either as "updatedAt"/"createdAt" (ISO text) or as minutes before now
// ("updatedAgo"/"createdAgo"), so that relative times look the same on every run.
class TaskListFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList tasks READ tasks WRITE setTasks NOTIFY tasksChanged)
    Q_PROPERTY(orvane::TaskListModel *model READ model CONSTANT)
    // Ids of the tasks shown as run by a local agent, and of those waiting for their folder.
    Q_PROPERTY(QStringList running READ running WRITE setRunning NOTIFY runStateChanged)
    Q_PROPERTY(QStringList waiting READ waiting WRITE setWaiting NOTIFY runStateChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QVariantList tasks() const { return m_data; }
    [[nodiscard]] orvane::TaskListModel *model() { return &m_model; }

    [[nodiscard]] QStringList running() const { return m_running; }
    void setRunning(const QStringList &ids)
    {
        m_running = ids;
        m_model.setRunState(m_running, m_waiting);
        Q_EMIT runStateChanged();
    }
    [[nodiscard]] QStringList waiting() const { return m_waiting; }
    void setWaiting(const QStringList &ids)
    {
        m_waiting = ids;
        m_model.setRunState(m_running, m_waiting);
        Q_EMIT runStateChanged();
    }

    void setTasks(const QVariantList &data)
    {
        m_data = data;
        const QDateTime now = QDateTime::currentDateTime();
        QList<orvane::ServerTask> tasks;
        for (const QVariant &entry : data) {
            const QVariantMap map = entry.toMap();
            orvane::ServerTask task;
            task.id = map.value(QStringLiteral("id")).toString();
            task.projectId = QStringLiteral("project-1");
            task.title = map.value(QStringLiteral("title")).toString();
            task.description = map.value(QStringLiteral("description")).toString();
            task.status = map.value(QStringLiteral("status"), QStringLiteral("discussion")).toString();
            task.taskMode = map.value(QStringLiteral("taskMode"), QStringLiteral("chat")).toString();
            task.updatedAt = timeOf(map, QStringLiteral("updatedAt"), QStringLiteral("updatedAgo"), now);
            task.createdAt = timeOf(map, QStringLiteral("createdAt"), QStringLiteral("createdAgo"), now);
            tasks.append(task);
        }
        m_model.setTasks(tasks);
        Q_EMIT tasksChanged();
    }

Q_SIGNALS:
    void tasksChanged();
    void runStateChanged();

private:
    static orvane::Timestamp timeOf(const QVariantMap &map, const QString &isoKey, const QString &agoKey,
                                    const QDateTime &now)
    {
        if (map.contains(agoKey)) {
            return orvane::Timestamp::fromDateTime(now.addSecs(-60 * map.value(agoKey).toLongLong()));
        }
        return orvane::Timestamp::parseOrNow(map.value(isoKey).toString());
    }

    QVariantList m_data;
    QStringList m_running;
    QStringList m_waiting;
    orvane::TaskListModel m_model;
};
