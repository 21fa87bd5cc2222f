/*
 * Keeps the list of local runs and what is left of them. A run enters the list in start(), sends
 * its events to the cache while no screen observes it, and leaves through handleFinished(), which
 * stores its record before announcing the end. A cancelled run stays listed until it reports
 * finished(), so run() and the running lists skip it while the busy checks still count it.
 */
#include "runs/runs.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace orvane {

namespace {

// Brings spellings of one folder to the same text: " /work/app/ " and "/work/./app" both become
// "/work/app". The disk is not consulted.
QString folderKey(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
}

} // namespace

Runs::Runs(RunServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

Runs::~Runs()
{
    // The runs are children; their engines are killed with their agents.
    for (LocalRun *run : std::as_const(m_runs)) {
        // Cuts the signals while the members still exist: the handlers use m_runs and
        // m_taskEvents, which are gone by the time ~QObject() deletes the children.
        run->disconnect(this);
    }
}

LocalRun *Runs::start(RunStart start)
{
    auto *run = new LocalRun(std::move(start), m_services, this);
    m_runs.append(run);
    connect(run, &LocalRun::eventArrived, this, [this, run](const ProcessEvent &event) {
        // Asked anew for each event, so caching stops when a screen starts observing and resumes
        // when it goes away.
        if (!run->isObserved()) {
            appendTaskEvent(run->taskId(), event);
        }
    });
    connect(run, &LocalRun::finished, this, [this, run] { handleFinished(run); });
    Q_EMIT runningChanged();
    Q_EMIT runStarted(run);
    // Comes last, so that listeners of runStarted can attach before the first event, and a run
    // that ended inside this call would still be found by handleFinished().
    run->start();
    return run;
}

void Runs::handleFinished(LocalRun *run)
{
    // A run no longer in the list has been handled already; it must not be recorded or deleted
    // twice.
    if (!m_runs.removeOne(run)) {
        return;
    }
    addRecord(run->record());
    Q_EMIT runningChanged();
    Q_EMIT runFinished(run);
    // This is called from the run's own finished() signal, so deleting the run at once would
    // destroy the sender in the middle of its emission.
    run->deleteLater();
}

void Runs::addRecord(RunRecord record)
{
    // Copied out first, because the record is moved into the list below.
    const QString taskId = record.taskId.trimmed();
    if (taskId.isEmpty()) {
        return;
    }
    QList<RunRecord> &records = m_records[taskId];
    records.append(std::move(record));
    if (records.size() > kRunRecordsPerTask) {
        records.remove(0, records.size() - kRunRecordsPerTask);
    }
    Q_EMIT recordAdded(taskId);
}

LocalRun *Runs::run(const QString &key) const
{
    if (key.trimmed().isEmpty()) {
        return nullptr;
    }
    // Searched from the newest run back, passing over those that were cancelled and are still
    // ending, so a run restarted under the same key is the one found.
    for (auto it = m_runs.crbegin(); it != m_runs.crend(); ++it) {
        if (!(*it)->isCancelled() && !(*it)->hasEnded() && (*it)->key() == key.trimmed()) {
            return *it;
        }
    }
    return nullptr;
}

bool Runs::isTaskBusy(const QString &taskId) const
{
    const QString id = taskId.trimmed();
    // A blank id matches nothing; otherwise it would match the queued runs that have no task.
    return !id.isEmpty() && std::any_of(m_runs.cbegin(), m_runs.cend(), [&](const LocalRun *run) {
        return run->taskId().trimmed() == id;
    });
}

bool Runs::isFolderBusy(const QString &path) const
{
    const QString folder = folderKey(path);
    return std::any_of(m_runs.cbegin(), m_runs.cend(),
                       [&](const LocalRun *run) { return folderKey(run->startInfo().project.path) == folder; });
}

void Runs::showRunningForPreview(QStringList taskIds, QStringList projectIds)
{
    m_previewTaskIds = std::move(taskIds);
    m_previewProjectIds = std::move(projectIds);
    Q_EMIT runningChanged();
}

QStringList Runs::runningTaskIds() const
{
    QStringList ids = m_previewTaskIds;
    for (const LocalRun *run : m_runs) {
        const QString id = run->taskId().trimmed();
        if (!run->isCancelled() && !id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

QStringList Runs::runningProjectIds() const
{
    QStringList ids = m_previewProjectIds;
    for (const LocalRun *run : m_runs) {
        const QString id = run->startInfo().project.serverProjectId;
        if (!run->isCancelled() && !id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

void Runs::cacheTaskEvents(const QString &taskId, const QList<ProcessEvent> &events)
{
    if (taskId.trimmed().isEmpty()) {
        return;
    }
    if (events.isEmpty()) {
        if (m_taskEvents.remove(taskId) > 0) {
            Q_EMIT taskEventsChanged(taskId);
        }
        return;
    }
    // Keeps the newest events: of 100, mid() starts at 20 and takes the last 80.
    m_taskEvents.insert(taskId, events.mid(qMax<qsizetype>(0, events.size() - kCachedEvents)));
    Q_EMIT taskEventsChanged(taskId);
}

void Runs::appendTaskEvent(const QString &taskId, const ProcessEvent &event)
{
    if (taskId.trimmed().isEmpty()) {
        return;
    }
    QList<ProcessEvent> &events = m_taskEvents[taskId];
    events.append(event);
    if (events.size() > kCachedEvents) {
        events.remove(0, events.size() - kCachedEvents);
    }
    Q_EMIT taskEventsChanged(taskId);
}

QCoro::Task<> Runs::stopAll(std::chrono::milliseconds limit)
{
    if (m_runs.isEmpty()) {
        co_return;
    }
    // The registry may be destroyed while this coroutine is suspended, so the loop tests self
    // before it reads m_runs.
    QPointer<Runs> self(this);
    for (LocalRun *run : std::as_const(m_runs)) {
        run->cancel();
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(limit);
    while (self && !m_runs.isEmpty() && deadline.isActive()) {
        // Wakes at each end of a run or at the deadline, whichever comes first.
        QTimer wake;
        wake.setSingleShot(true);
        // Restarting the timer with 0 resumes the coroutine from the event loop instead of inside
        // the signal's emission. The run has left m_runs by then, so the loop condition sees the
        // shorter list.
        connect(this, &Runs::runFinished, &wake, [&wake] { wake.start(0); });
        connect(&deadline, &QTimer::timeout, &wake, [&wake] { wake.start(0); });
        wake.start(limit);
        co_await qCoro(&wake, &QTimer::timeout);
    }
}

} // namespace orvane
