/*
 * Keeps the desktop's local runs in one list whose order carries meaning: a run's place decides
 * which run in a folder goes first and which run of a task is the newest. A run enters through
 * start, begins at once or waits for its folder, and leaves through handleFinished, which stores
 * its record and lets the next one begin. Live events take a second path: they queue per task and
 * join the feed in batches on one shared timer. Records of ended runs are capped per task, saved
 * as a whole, and take their snapshots with them when they go. Receivers of the signals may call
 * back in or destroy the object, so several loops work on copies and guarded pointers.
 */
#include "runs/runs.h"

#include "core/timings.h"
#include "runs/run_records.h"
#include "runs/snapshot_store.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>

namespace orvane {

const QString Runs::kWaitingForFolderText = QStringLiteral("Ждёт окончания другого запуска в этой папке");

namespace {

// One folder, however it was written: links and trailing separators
// resolved where the folder exists, letters folded where the file system does.
QString folderKey(const QString &path)
{
    QString key = QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
    // canonicalFilePath is empty for a path that does not exist, so a missing folder keeps its
    // cleaned spelling as key. A blank path stays an empty key, which holdFolder relies on.
    const QString canonical = QFileInfo(key).canonicalFilePath();
    if (!canonical.isEmpty()) {
        key = canonical;
    }
#ifdef Q_OS_WIN
    key = key.toLower();
#endif
    return key;
}

} // namespace

// Whether the store root follows the data folder is settled here once. After setDataFolder fills
// storeRoot, its being non-empty would no longer tell a configured root from a derived one.
Runs::Runs(RunServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_storeRootFromFolder(m_services.git.storeRoot.isEmpty())
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(Timings::current().liveEventFlush);
    connect(&m_flushTimer, &QTimer::timeout, this, &Runs::flushAll);
}

Runs::~Runs()
{
    // The runs are children; their engines are killed with their agents.
    for (LocalRun *run : std::as_const(m_runs)) {
        // Cut before the members are destroyed, so a run that ends during teardown cannot reach
        // handleFinished and the list it changes.
        run->disconnect(this);
    }
}

LocalRun *Runs::start(RunStart start)
{
    auto *run = new LocalRun(std::move(start), m_services, this);
    // The run joins the list before the folder check, because hasEarlierRunInFolder walks the list
    // until it meets this very run.
    m_runs.append(run);
    connect(run, &LocalRun::eventArrived, this, [this, run](const ProcessEvent &event) {
        if (isNewestRunOfTask(run)) {
            addEvent(run->taskId(), event);
        }
    });
    connect(run, &LocalRun::finished, this, [this, run] { handleFinished(run); });
    // Two engines in one folder would share its engine home and its answer
    // file, and each would see the other's changes as its own.
    const bool waits = hasEarlierRunInFolder(run);
    if (waits) {
        run->waitForFolder();
    }
    // Both signals go out before the engine starts, so receivers know the run before its first
    // event or its end.
    Q_EMIT runningChanged();
    Q_EMIT runStarted(run);
    if (!waits) {
        run->start();
    }
    // A run that ended inside its own start has already left m_runs, but deleteLater keeps the
    // object alive until control is back in the event loop, so the caller still gets a usable
    // pointer.
    return run;
}

void Runs::handleFinished(LocalRun *run)
{
    // Leaving the list comes first: from here on the run no longer blocks its folder or counts as
    // busy. It also makes a second finished signal harmless, since the record and the signals
    // below happen once per run.
    if (!m_runs.removeOne(run)) {
        return;
    }
    // Whoever reads the feed at the run's end sees its last events.
    flushEvents(run->taskId());
    // A run stopped before its turn did nothing worth keeping; its record
    // would hide the changes of the run before it.
    if (!run->endedBeforeItsTurn()) {
        addRecord(run->record());
    }
    Q_EMIT runningChanged();
    Q_EMIT runFinished(run);
    // The run is the sender of the signal being handled, so it must not be deleted directly here.
    run->deleteLater();
    startWaitingRuns();
}

bool Runs::hasEarlierRunInFolder(const LocalRun *run) const
{
    const QString folder = folderKey(run->startInfo().project.path);
    // A held folder makes a run wait whatever its place in the list.
    if (m_heldFolders.contains(folder)) {
        return true;
    }
    for (const LocalRun *other : m_runs) {
        // Only runs ahead in the list count. With A in folder x, B in y and C in x, B meets itself
        // after passing A and may start, while C finds A and waits.
        if (other == run) {
            return false;
        }
        if (folderKey(other->startInfo().project.path) == folder) {
            return true;
        }
    }
    return false;
}

void Runs::startWaitingRuns()
{
    QList<QPointer<LocalRun>> turns;
    for (LocalRun *run : std::as_const(m_runs)) {
        // Of two runs waiting for the same folder only the first qualifies, because the second
        // still sees the first ahead of it. So one pass picks at most one run per folder.
        if (run->isWaitingForFolder() && !hasEarlierRunInFolder(run)) {
            turns.append(run);
        }
    }
    if (turns.isEmpty()) {
        return;
    }
    // A start may end its run at once and come back here: each run starts once.
    QPointer<Runs> self(this);
    for (const QPointer<LocalRun> &run : std::as_const(turns)) {
        if (self && run && m_runs.contains(run.data()) && run->isWaitingForFolder()) {
            run->start();
        }
    }
    if (self) {
        // waitingTaskIds shares this notify signal, and a run that starts leaves that list.
        Q_EMIT runningChanged();
    }
}

bool Runs::isNewestRunOfTask(const LocalRun *run) const
{
    const QString id = run->taskId().trimmed();
    if (id.isEmpty()) {
        return true;
    }
    for (auto it = m_runs.crbegin(); it != m_runs.crend(); ++it) {
        if ((*it)->taskId().trimmed() == id) {
            return *it == run;
        }
    }
    return true;
}

void Runs::addRecord(RunRecord record)
{
    const QString taskId = record.taskId.trimmed();
    if (taskId.isEmpty()) {
        return;
    }
    QList<RunRecord> &records = m_records[taskId];
    records.append(std::move(record));
    QList<RunRecord> dropped;
    if (records.size() > kRunRecordsPerTask) {
        // One record over the limit gives an excess of 1, so index 0, the oldest, goes.
        const qsizetype excess = records.size() - kRunRecordsPerTask;
        dropped = records.mid(0, excess);
        records.remove(0, excess);
    }
    // Saved before the refs go: a stop in between leaves refs without a record, not a saved record
    // whose trees are gone.
    saveRecords();
    dropSnapshots(dropped);
    Q_EMIT recordAdded(taskId);
}

void Runs::forgetTasks(const QStringList &taskIds)
{
    QList<RunRecord> forgotten;
    QStringList changed;
    for (const QString &taskId : taskIds) {
        const auto found = m_records.find(taskId.trimmed());
        if (found != m_records.end()) {
            forgotten += found.value();
            changed << found.key();
            m_records.erase(found);
        }
    }
    if (forgotten.isEmpty()) {
        return;
    }
    saveRecords();
    QSet<QString> needed;
    for (const QList<RunRecord> &records : std::as_const(m_records)) {
        for (const RunRecord &record : records) {
            needed.insert(record.changes.store);
        }
    }
    // A store still needed, or one that cannot go now, only lets the runs' refs go.
    QSet<QString> removed;
    QList<RunRecord> refsOnly;
    for (const RunRecord &record : std::as_const(forgotten)) {
        const QString &store = record.changes.store;
        // A store removed for an earlier record took this record's refs with it.
        if (store.isEmpty() || removed.contains(store)) {
            continue;
        }
        // If tasks A and B share a store and only A is forgotten, B's records keep the store
        // needed and A's runs just lose their refs. If both are forgotten, the first record
        // removes the store and the rest are skipped above.
        if (!needed.contains(store) && removeSnapshotStore(store, m_services.git)) {
            removed.insert(store);
            continue;
        }
        refsOnly.append(record);
    }
    dropSnapshots(refsOnly);
    for (const QString &taskId : std::as_const(changed)) {
        Q_EMIT recordsChanged(taskId);
    }
}

QStringList Runs::recordedTasksIn(const QString &folder) const
{
    const QString key = folderKey(folder);
    QStringList taskIds;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (std::any_of(it->cbegin(), it->cend(), [&](const RunRecord &record) {
                // Without the empty test, a blank folder argument would match the records that
                // name no folder.
                return !record.changes.folder.isEmpty() && folderKey(record.changes.folder) == key;
            })) {
            taskIds << it.key();
        }
    }
    return taskIds;
}

void Runs::setDataFolder(const QString &folder)
{
    // Loading the same folder again would append the records in memory to their own saved copies.
    if (folder == m_dataFolder) {
        return;
    }
    m_dataFolder = folder;
    if (m_storeRootFromFolder) {
        // Set before the sweep below, which works on this root. A data folder "/data" gives
        // "/data/snapshots".
        m_services.git.storeRoot = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("snapshots"));
    }
    // Runs that ended before the folder was known come after the saved ones.
    RunRecordMap loaded = RunRecordsFile::read(folder);
    QList<RunRecord> dropped;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        QList<RunRecord> &records = loaded[it.key()];
        records.append(it.value());
        if (records.size() > kRunRecordsPerTask) {
            const qsizetype excess = records.size() - kRunRecordsPerTask;
            dropped += records.mid(0, excess);
            records.remove(0, excess);
        }
    }
    const QStringList tasks = loaded.keys();
    m_records = std::move(loaded);
    if (!folder.isEmpty()) {
        sweepRemovedSnapshotStores(m_services.git);
    }
    if (!dropped.isEmpty()) {
        saveRecords();
        dropSnapshots(dropped);
    }
    for (const QString &taskId : tasks) {
        Q_EMIT recordsChanged(taskId);
    }
}

void Runs::setUndone(const QString &taskId, const QString &snapshotKey, bool undone)
{
    const QString id = taskId.trimmed();
    auto it = m_records.find(id);
    if (it == m_records.end() || snapshotKey.isEmpty()) {
        return;
    }
    for (RunRecord &record : *it) {
        if (record.changes.snapshotKey == snapshotKey && record.undone != undone) {
            record.undone = undone;
            saveRecords();
            Q_EMIT recordsChanged(id);
            // Nothing may touch the iterator after the signal, since a receiver can change
            // m_records.
            return;
        }
    }
}

void Runs::saveRecords()
{
    // Until the data folder is known, records live only in memory; setDataFolder joins them to the
    // saved ones.
    if (!m_dataFolder.isEmpty()) {
        RunRecordsFile::write(m_dataFolder, m_records);
    }
}

void Runs::dropSnapshots(const QList<RunRecord> &dropped)
{
    for (const RunRecord &record : dropped) {
        if (!record.changes.store.isEmpty() && !record.changes.snapshotKey.isEmpty()) {
            // Nothing waits for it: refs that stay are dropped by the store's next cleaning.
            [[maybe_unused]] auto drop =
                dropSnapshotRun(record.changes.store, record.changes.snapshotKey, m_services.git);
        }
    }
}

LocalRun *Runs::run(const QString &key) const
{
    if (key.trimmed().isEmpty()) {
        return nullptr;
    }
    for (auto it = m_runs.crbegin(); it != m_runs.crend(); ++it) {
        // A run still waiting for its folder is found too; only stopped and ended ones are passed
        // over.
        if (!(*it)->isCancelled() && !(*it)->hasEnded() && (*it)->key() == key.trimmed()) {
            return *it;
        }
    }
    return nullptr;
}

bool Runs::isFolderBusy(const QString &folder) const
{
    if (folder.trimmed().isEmpty()) {
        return false;
    }
    const QString key = folderKey(folder);
    // Looks at runs alone: a folder held through holdFolder with no run in it is not busy here.
    return std::any_of(m_runs.cbegin(), m_runs.cend(),
                       [&](const LocalRun *run) { return folderKey(run->startInfo().project.path) == key; });
}

std::shared_ptr<void> Runs::holdFolder(const QString &folder)
{
    const QString key = folderKey(folder);
    if (key.isEmpty()) {
        return nullptr;
    }
    // Holds are counted: two on one folder make 2, the first release leaves 1 and runs keep
    // waiting, the second reaches 0 and lets them start.
    ++m_heldFolders[key];
    QPointer<Runs> self(this);
    // The pointer inside is null, so the hold tests false even while it counts; its deleter still
    // runs when the last copy goes. The key is captured, not the path, so the release finds the
    // same entry even if the folder has since moved.
    return std::shared_ptr<void>(nullptr, [self, key](void *) {
        if (!self) {
            return;
        }
        const auto found = self->m_heldFolders.find(key);
        if (found != self->m_heldFolders.end() && --found.value() <= 0) {
            self->m_heldFolders.erase(found);
            self->startWaitingRuns();
        }
    });
}

bool Runs::isTaskBusy(const QString &taskId) const
{
    const QString id = taskId.trimmed();
    return !id.isEmpty() && std::any_of(m_runs.cbegin(), m_runs.cend(), [&](const LocalRun *run) {
        return run->taskId().trimmed() == id;
    });
}

void Runs::showRunningForPreview(QStringList taskIds, QStringList projectIds, QStringList waitingTaskIds)
{
    m_previewTaskIds = std::move(taskIds);
    m_previewProjectIds = std::move(projectIds);
    m_previewWaitingTaskIds = std::move(waitingTaskIds);
    Q_EMIT runningChanged();
}

QStringList Runs::runningTaskIds() const
{
    QStringList ids = m_previewTaskIds;
    for (const LocalRun *run : m_runs) {
        const QString id = run->taskId().trimmed();
        // A stopped run drops out here at once, though isBusy and isTaskBusy count it until it has
        // ended. A waiting run is listed.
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

QStringList Runs::waitingTaskIds() const
{
    QStringList ids = m_previewWaitingTaskIds;
    for (const LocalRun *run : m_runs) {
        const QString id = run->taskId().trimmed();
        if (run->isWaitingForFolder() && !run->isCancelled() && !id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

void Runs::addEvent(const QString &taskId, const ProcessEvent &event)
{
    if (taskId.trimmed().isEmpty()) {
        return;
    }
    m_feeds[taskId].queued.append(event);
    // A running timer is not restarted, so a steady stream of events cannot keep pushing the flush
    // back.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void Runs::resetEvents(const QString &taskId, const QList<ProcessEvent> &events)
{
    if (taskId.trimmed().isEmpty()) {
        return;
    }
    Feed &feed = m_feeds[taskId];
    feed.events = takeLast(events, kTaskEventLimit);
    feed.queued.clear();
    Q_EMIT eventsReset(taskId);
}

void Runs::mergeEvents(const QString &taskId, const QList<ProcessEvent> &stored)
{
    if (taskId.trimmed().isEmpty() || stored.isEmpty()) {
        return;
    }
    Feed &feed = m_feeds[taskId];
    QList<ProcessEvent> merged = mergeProcessEvents(feed.events, stored);
    // No signal when the load brought nothing new, so views need not rebuild. Queued events are
    // not part of the merge and still join at the next flush.
    if (processEventListsMatch(feed.events, merged)) {
        return;
    }
    feed.events = std::move(merged);
    Q_EMIT eventsReset(taskId);
}

void Runs::flushEvents(const QString &taskId)
{
    const auto it = m_feeds.find(taskId);
    if (it == m_feeds.end() || it->queued.isEmpty()) {
        return;
    }
    // The queue is emptied before the signal, so a receiver that adds events or flushes again does
    // not get this batch twice.
    const QList<ProcessEvent> batch = std::exchange(it->queued, {});
    it->events = appendLiveEvents(std::move(it->events), batch);
    Q_EMIT eventsAppended(taskId, batch);
}

void Runs::flushAll()
{
    QStringList waiting;
    // Ids are collected first because a receiver may change m_feeds during a flush. A feed flushed
    // in the meantime has an empty queue and is passed over.
    for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it) {
        if (!it->queued.isEmpty()) {
            waiting.append(it.key());
        }
    }
    // A receiver may stop a run or close the program: each flush stands alone.
    QPointer<Runs> self(this);
    for (const QString &taskId : std::as_const(waiting)) {
        if (!self) {
            return;
        }
        flushEvents(taskId);
    }
}

QCoro::Task<> Runs::stopAll(std::chrono::milliseconds limit)
{
    if (m_runs.isEmpty()) {
        co_return;
    }
    QPointer<Runs> self(this);
    for (LocalRun *run : std::as_const(m_runs)) {
        run->cancel();
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(limit);
    // With a limit of 5 s and runs ending at 1 s and 3 s, the loop wakes at 1 s, finds one run
    // left, and ends at 3 s. If the second never ends, the deadline wakes it at 5 s and is no
    // longer active.
    while (self && !m_runs.isEmpty() && deadline.isActive()) {
        // Wakes at each end of a run or at the deadline, whichever comes first.
        QTimer wake;
        wake.setSingleShot(true);
        // A zero timer resumes the coroutine from the event loop, not from inside the signal, so
        // handleFinished has completed before the list is looked at again.
        connect(this, &Runs::runFinished, &wake, [&wake] { wake.start(0); });
        connect(&deadline, &QTimer::timeout, &wake, [&wake] { wake.start(0); });
        wake.start(limit);
        co_await qCoro(&wake, &QTimer::timeout);
    }
}

} // namespace orvane
