#pragma once

#include "app/home/saved_state.h"
#include "core/records.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace orvane {

class DesktopAgent;
class Projects;
class Runs;
class Session;

// The next time of a schedule after a run that ended at `after`: its next
// run time plus whole periods (a day daily, 7 days weekly) on the local
// calendar, the first not before `after`; none for every other kind, which
// runs once. The time of day stays that of the local clock, also across a
// change of summer time.
[[nodiscard]] std::optional<Timestamp> nextLocalScheduleRun(const LocalTaskSchedule &schedule, const Timestamp &after);
// The schedule moved to that next time, with the time of day it keeps when
// the next time cannot show it; none for the kinds that run once.
[[nodiscard]] std::optional<LocalTaskSchedule> localScheduleMovedOn(const LocalTaskSchedule &schedule,
                                                                    const Timestamp &after);
// Whether the schedule is due at `now`: enabled, and its time is before now
// plus one second.
[[nodiscard]] bool isLocalScheduleDue(const LocalTaskSchedule &schedule, const QDateTime &now);

// The schedules as the schedules dialog lists them.
class ScheduleListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.schedules.model")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        TaskIdRole,
        // The task's title where the cached lists know it, else its id.
        TaskTitleRole,
        KindRole,
        // "Один раз", "Каждый день", "Каждую неделю".
        KindLabelRole,
        NextRunTextRole,
        LastRunTextRole,
        EnabledRole,
        RunningRole,
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    struct Row {
        LocalTaskSchedule schedule;
        QString taskTitle;
        bool running = false;
    };
    void setRows(QList<Row> rows);

private:
    QList<Row> m_rows;
};

// Scheduled local runs of a task's development: kept in the saved state,
// checked every 15 seconds, each due one run on the home's run road.
class Schedules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.schedules is the one instance")

    Q_PROPERTY(ScheduleListModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY listChanged)

public:
    using Clock = std::function<QDateTime()>;

    Schedules(Session *session, Projects *projects, Runs *runs, DesktopAgent *agent, SavedStateWait waitSaved,
              QObject *parent = nullptr);

    [[nodiscard]] ScheduleListModel *model() { return &m_model; }
    [[nodiscard]] int count() const { return int(m_schedules.size()); }
    [[nodiscard]] const QList<LocalTaskSchedule> &list() const { return m_schedules; }
    [[nodiscard]] bool isRunning(const QString &id) const { return m_running.contains(id); }
    // Tests move time on their own.
    void setClock(Clock clock);
    [[nodiscard]] QDateTime now() const;

    // Start-up: the saved list.
    void restore(QList<LocalTaskSchedule> schedules);
    // A schedule with the same id goes; the new one is appended and saved.
    QCoro::Task<> add(LocalTaskSchedule schedule);
    // The schedule dialog of a task: `kind` is "once", "daily" or "weekly".
    Q_INVOKABLE void create(const QString &taskId, const QString &projectId, const QString &title,
                            const QString &prompt, const QString &kind, const QDateTime &at);
    Q_INVOKABLE void setEnabled(const QString &id, bool enabled);
    Q_INVOKABLE void remove(const QString &id);
    // The titles of tasks changed: the list shows them.
    void refreshTitles();

    // The 15-second poll: starts every due schedule whose task and project
    // folder have no run now; a busy one waits for the next poll.
    void processDue();

Q_SIGNALS:
    // The list as shown changed (a title, a running mark, a schedule).
    void listChanged();
    // The saved schedules changed.
    void changed();
    // A schedule's run has ended and the schedule moved on (tests wait for it).
    void scheduleFinished(const QString &id);

private:
    QCoro::Task<> runSchedule(LocalTaskSchedule schedule);
    // Replaces the schedule with that id as it is in the list now; one that
    // was removed meanwhile stays removed.
    void finishSchedule(const LocalTaskSchedule &original, const Timestamp &endedAt);
    void replace(const LocalTaskSchedule &schedule);
    void publish();
    // Announces a change of the saved list and resumes once it is written.
    QCoro::Task<> persist();

    Session *m_session;
    Projects *m_projects;
    Runs *m_runs;
    DesktopAgent *m_agent;
    SavedStateWait m_waitSaved;
    Clock m_clock;
    QList<LocalTaskSchedule> m_schedules;
    QSet<QString> m_running;
    ScheduleListModel m_model;
};

} // namespace orvane
