#include "app/background/schedules.h"

#include "app/background/desktop_agent.h"
#include "app/home/session.h"
#include "app/projects/projects.h"
#include "core/logger.h"
#include "runs/runs.h"

#include <QPointer>
#include <QTimer>

#include <memory>

#include <QCoro/QCoroSignal>

namespace orvane {

namespace {

// Days between two runs; none for the kinds that run once.
std::optional<int> periodDaysOf(const QString &kind)
{
    if (kind == QLatin1String("daily")) {
        return 1;
    }
    if (kind == QLatin1String("weekly")) {
        return 7;
    }
    return std::nullopt;
}

QString kindLabel(const QString &kind)
{
    if (kind == QLatin1String("daily")) {
        return QStringLiteral("Каждый день");
    }
    if (kind == QLatin1String("weekly")) {
        return QStringLiteral("Каждую неделю");
    }
    return QStringLiteral("Один раз");
}

QString timeText(const Timestamp &time)
{
    return time.isValid() ? time.dateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

} // namespace

std::optional<LocalTaskSchedule> localScheduleMovedOn(const LocalTaskSchedule &schedule, const Timestamp &after)
{
    const std::optional<int> period = periodDaysOf(schedule.scheduleKind);
    if (!period || !schedule.nextRunAt.isValid()) {
        return std::nullopt;
    }
    // Whole days on the local calendar, not fixed 24-hour spans: the run
    // keeps its time of day across the changes of summer time.
    const QDateTime base = schedule.nextRunAt.dateTime().toLocalTime();
    const QTime time = schedule.wallClockTime.value_or(base.time());
    const QDateTime limit = after.dateTime();
    qint64 steps = 1;
    QDateTime next = localWallClock(base.date().addDays(*period), time);
    if (next < limit) {
        // Straight to the last period before the limit: a schedule years
        // behind moves on in one step.
        steps = std::max<qint64>(1, base.date().daysTo(limit.toLocalTime().date()) / *period);
        next = localWallClock(base.date().addDays(steps * *period), time);
        while (next < limit) {
            next = localWallClock(base.date().addDays(++steps * *period), time);
        }
    }
    LocalTaskSchedule moved = schedule;
    moved.nextRunAt = Timestamp::fromUsecs(next.toMSecsSinceEpoch() * 1000 + schedule.nextRunAt.extraMicros(),
                                           schedule.nextRunAt.isUtc());
    moved.wallClockTime = next.time() == time ? std::nullopt : std::optional<QTime>(time);
    return moved;
}

std::optional<Timestamp> nextLocalScheduleRun(const LocalTaskSchedule &schedule, const Timestamp &after)
{
    const std::optional<LocalTaskSchedule> moved = localScheduleMovedOn(schedule, after);
    return moved ? std::optional<Timestamp>(moved->nextRunAt) : std::nullopt;
}

bool isLocalScheduleDue(const LocalTaskSchedule &schedule, const QDateTime &now)
{
    return schedule.enabled && schedule.nextRunAt.isValid()
        && schedule.nextRunAt.usecsSinceEpoch() < (now.toMSecsSinceEpoch() + 1000) * 1000;
}

int ScheduleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScheduleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    const LocalTaskSchedule &s = row.schedule;
    switch (role) {
    case IdRole:
        return s.id;
    case TitleRole:
        return s.title;
    case TaskIdRole:
        return s.taskId;
    case TaskTitleRole:
        return row.taskTitle.isEmpty() ? s.taskId : row.taskTitle;
    case KindRole:
        return s.scheduleKind;
    case KindLabelRole:
        return kindLabel(s.scheduleKind);
    case NextRunTextRole:
        return s.enabled ? timeText(s.nextRunAt) : QString();
    case LastRunTextRole:
        return s.lastRunAt ? timeText(*s.lastRunAt) : QString();
    case EnabledRole:
        return s.enabled;
    case RunningRole:
        return row.running;
    default:
        return {};
    }
}

QHash<int, QByteArray> ScheduleListModel::roleNames() const
{
    return {{IdRole, "scheduleId"},       {TitleRole, "title"},         {TaskIdRole, "taskId"},
            {TaskTitleRole, "taskTitle"}, {KindRole, "kind"},           {KindLabelRole, "kindLabel"},
            {NextRunTextRole, "nextRun"}, {LastRunTextRole, "lastRun"}, {EnabledRole, "enabled"},
            {RunningRole, "running"}};
}

void ScheduleListModel::setRows(QList<Row> rows)
{
    // Few rows, changed rarely: rows that keep their id are updated in place.
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i) {
        sameIds = rows[i].schedule.id == m_rows[i].schedule.id;
    }
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    if (!m_rows.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
}

Schedules::Schedules(Session *session, Projects *projects, Runs *runs, DesktopAgent *agent, SavedStateWait waitSaved,
                     QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_projects(projects)
    , m_runs(runs)
    , m_agent(agent)
    , m_waitSaved(std::move(waitSaved))
{
}

QCoro::Task<> Schedules::persist()
{
    Q_EMIT changed();
    co_await m_waitSaved();
}

void Schedules::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime Schedules::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void Schedules::restore(QList<LocalTaskSchedule> schedules)
{
    m_schedules = std::move(schedules);
    publish();
}

void Schedules::publish()
{
    QList<ScheduleListModel::Row> rows;
    rows.reserve(m_schedules.size());
    const QMap<QString, QList<ServerTask>> &tasks = m_projects->tasksByProject();
    for (const LocalTaskSchedule &schedule : std::as_const(m_schedules)) {
        ScheduleListModel::Row row{schedule, {}, m_running.contains(schedule.id)};
        for (const ServerTask &task : tasks.value(schedule.projectId)) {
            if (task.id == schedule.taskId) {
                row.taskTitle = task.title;
                break;
            }
        }
        rows.append(std::move(row));
    }
    m_model.setRows(std::move(rows));
    Q_EMIT listChanged();
}

void Schedules::refreshTitles()
{
    if (!m_schedules.isEmpty()) {
        publish();
    }
}

void Schedules::replace(const LocalTaskSchedule &schedule)
{
    for (LocalTaskSchedule &entry : m_schedules) {
        if (entry.id == schedule.id) {
            entry = schedule;
        }
    }
}

QCoro::Task<> Schedules::add(LocalTaskSchedule schedule)
{
    m_schedules.removeIf([&](const LocalTaskSchedule &entry) { return entry.id == schedule.id; });
    m_schedules.append(std::move(schedule));
    publish();
    co_await persist();
}

void Schedules::create(const QString &taskId, const QString &projectId, const QString &title, const QString &prompt,
                       const QString &kind, const QDateTime &at)
{
    if (taskId.trimmed().isEmpty() || !at.isValid()) {
        return;
    }
    LocalTaskSchedule schedule;
    schedule.id = newLocalId();
    schedule.projectId = projectId;
    schedule.taskId = taskId;
    if (!title.trimmed().isEmpty()) {
        schedule.title = title.trimmed();
    }
    schedule.prompt = prompt;
    schedule.scheduleKind = kind;
    schedule.nextRunAt = Timestamp::fromDateTime(at.toLocalTime());
    add(std::move(schedule));
}

void Schedules::setEnabled(const QString &id, bool enabled)
{
    bool changedAny = false;
    for (LocalTaskSchedule &entry : m_schedules) {
        if (entry.id == id && entry.enabled != enabled) {
            entry.enabled = enabled;
            changedAny = true;
        }
    }
    if (changedAny) {
        publish();
        Q_EMIT changed();
    }
}

void Schedules::remove(const QString &id)
{
    if (m_schedules.removeIf([&](const LocalTaskSchedule &entry) { return entry.id == id; }) > 0) {
        publish();
        Q_EMIT changed();
    }
}

void Schedules::processDue()
{
    if (!m_session->hasUsableToken()) {
        return;
    }
    const QDateTime current = now();
    Runs *runs = m_runs;
    QSet<QString> startedTasks;
    const QList<LocalTaskSchedule> schedules = m_schedules;
    for (const LocalTaskSchedule &schedule : schedules) {
        if (!isLocalScheduleDue(schedule, current) || m_running.contains(schedule.id)) {
            continue;
        }
        // A run over a running one of the same task would take its place: it
        // waits for the next poll. One in a busy folder waits in the runs for
        // its turn.
        if (runs->isTaskBusy(schedule.taskId) || startedTasks.contains(schedule.taskId)) {
            continue;
        }
        startedTasks.insert(schedule.taskId);
        m_running.insert(schedule.id);
        runSchedule(schedule);
    }
}

QCoro::Task<> Schedules::runSchedule(LocalTaskSchedule schedule)
{
    QPointer<Schedules> self(this);
    const std::optional<LocalProject> project = m_projects->projectForServerId(schedule.projectId);
    if (project) {
        // Marked before the engine starts: a restart during the run must not
        // run (and charge) it again.
        const std::optional<LocalTaskSchedule> moved = localScheduleMovedOn(schedule, Timestamp::fromDateTime(now()));
        replace(moved ? *moved : schedule.copyWith(false, schedule.lastRunAt, schedule.nextRunAt));
        publish();
        co_await persist();
        if (!self) {
            co_return;
        }

        RunStart start = RunStart::development(RunOrigin::Schedule, schedule.taskId, *project, schedule.prompt,
                                               schedule.title, m_agent->id());
        // Waited for through the registry: the run itself is deleted right
        // after it announces its end, before a resume queued on it arrives.
        Runs *runs = m_runs;
        QPointer<LocalRun> run = runs->start(std::move(start));
        LocalRun *const watched = run.data();
        auto failure = std::make_shared<std::optional<QString>>();
        if (run) {
            connect(run.data(), &LocalRun::finished, this, [failure, watched] { *failure = watched->failureText(); });
        }
        if (run && !run->hasEnded()) {
            // One wake-up, for this run's end alone: awaiting the registry's
            // signal itself queues a resume for every run that ends, and a
            // second run ending at once resumed a wait already over.
            QTimer ended;
            ended.setSingleShot(true);
            connect(runs, &Runs::runFinished, &ended, [&ended, watched](LocalRun *finished) {
                if (finished == watched) {
                    ended.start(0);
                }
            });
            co_await qCoro(&ended, &QTimer::timeout);
            if (!self) {
                co_return;
            }
        }
        if (!self) {
            co_return;
        }
        if (*failure) {
            Logger::warn(QStringLiteral("local schedule %1 failed: %2").arg(schedule.id, **failure));
        }
    }
    finishSchedule(schedule, Timestamp::fromDateTime(now()));
    m_running.remove(schedule.id);
    publish();
    co_await persist();
    if (self) {
        Q_EMIT scheduleFinished(schedule.id);
    }
}

void Schedules::finishSchedule(const LocalTaskSchedule &original, const Timestamp &endedAt)
{
    for (LocalTaskSchedule &entry : m_schedules) {
        if (entry.id != original.id) {
            continue;
        }
        // The next time counts from the time the schedule was due, not from
        // the mark made at its start. Whether it is on is the list's: one
        // switched off during the run stays off.
        const std::optional<LocalTaskSchedule> moved = localScheduleMovedOn(original, endedAt);
        const bool enabled = entry.enabled && moved.has_value();
        const std::optional<QTime> wallClock = moved ? moved->wallClockTime : entry.wallClockTime;
        entry = entry.copyWith(enabled, endedAt, moved ? moved->nextRunAt : original.nextRunAt);
        entry.wallClockTime = wallClock;
    }
}

} // namespace orvane
