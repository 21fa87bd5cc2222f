#pragma once

#include "core/records.h"
#include "presentation/focus_strip.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The focus strip of a task screen: where the task stands, from its status,
// mode, plan and activity, with the two metrics. The task screen feeds it.
class FocusStripModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The task's status as the backend sends it ("discussion", "done" ...).
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    // "chat" for a working chat, anything else for a staged task.
    Q_PROPERTY(QString taskMode READ taskMode WRITE setTaskMode NOTIFY changed)
    // A run of the task is in progress here, or a plan step runs or waits.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    // Messages of the conversation, whatever their role.
    Q_PROPERTY(int messageCount READ messageCount WRITE setMessageCount NOTIFY changed)
    // Plan steps, and how many of them are done.
    Q_PROPERTY(int planStepCount READ planStepCount WRITE setPlanStepCount NOTIFY changed)
    Q_PROPERTY(int planStepsDone READ planStepsDone WRITE setPlanStepsDone NOTIFY changed)

    // The icon's name in TaskIcon: "sync", "error", "checkCircle", "assignment",
    // "infinity" or "forum".
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    // The palette role of the state: "accent", "danger", "success" or "planAccent".
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // "идет" while active, "-" otherwise.
    Q_PROPERTY(QString runMetric READ runMetric NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] QString status() const { return m_status; }
    void setStatus(const QString &status);
    [[nodiscard]] QString taskMode() const { return m_taskMode; }
    void setTaskMode(const QString &mode);
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] int messageCount() const { return m_messageCount; }
    void setMessageCount(int count);
    [[nodiscard]] int planStepCount() const { return m_planStepCount; }
    void setPlanStepCount(int count);
    [[nodiscard]] int planStepsDone() const { return m_planStepsDone; }
    void setPlanStepsDone(int count);

    // The task's status and mode, and its plan (done steps counted by isDone).
    void setTask(const ServerTask &task);
    void setPlanSteps(const QList<TaskSubtask> &steps);

    [[nodiscard]] QString icon() const;
    [[nodiscard]] QString tone() const;
    [[nodiscard]] QString title() const { return state().title; }
    [[nodiscard]] QString line() const { return state().line; }
    [[nodiscard]] QString runMetric() const { return focusRunMetric(m_active); }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] FocusStripState state() const;
    template<typename T>
    void assign(T &field, const T &value);

    QString m_status = QStringLiteral("discussion");
    QString m_taskMode = QStringLiteral("chat");
    bool m_active = false;
    int m_messageCount = 0;
    int m_planStepCount = 0;
    int m_planStepsDone = 0;
};

} // namespace orvane
