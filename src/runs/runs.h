#pragma once

#include "runs/event_list.h"
#include "runs/local_run.h"
#include "runs/message_queue.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace orvane {

// The local runs of this desktop, whoever started them: a task screen, the
// backend's queue or a schedule. Owns each run from its start to its end,
// owns each task's live feed of events (whoever watches it, a screen opened
// later shows the same feed), and says which tasks and projects are being
// worked on.
class Runs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.runs is the one instance")

    // Ids of the tasks a local run works on now, in the order they started.
    Q_PROPERTY(QStringList runningTaskIds READ runningTaskIds NOTIFY runningChanged)
    // Server project ids with a local run now.
    Q_PROPERTY(QStringList runningProjectIds READ runningProjectIds NOTIFY runningChanged)
    // Any local run exists (also one that was stopped and is still ending).
    Q_PROPERTY(bool busy READ isBusy NOTIFY runningChanged)
    // Ids of the tasks whose run waits for another run in its folder to end.
    Q_PROPERTY(QStringList waitingTaskIds READ waitingTaskIds NOTIFY runningChanged)

public:
    explicit Runs(RunServices services, QObject *parent = nullptr);
    ~Runs() override;

    // Registers a run and starts it. One folder has one engine at a time: a
    // run whose folder has an earlier run that has not ended (also one that
    // was stopped and is still ending, or one that waits itself) waits, and
    // starts once those have ended, in the order the runs were asked for.
    LocalRun *start(RunStart start);

    // The run in progress under the key (a task id, or a run id for a queued
    // run without a task); a stopped one is not in progress.
    [[nodiscard]] LocalRun *run(const QString &key) const;
    [[nodiscard]] const QList<LocalRun *> &all() const { return m_runs; }
    // Some run exists, stopped ones that are still ending included.
    [[nodiscard]] bool isBusy() const { return !m_runs.isEmpty(); }
    // A run of the task exists.
    [[nodiscard]] bool isTaskBusy(const QString &taskId) const;
    // A run in the folder exists (also one waiting for its turn).
    [[nodiscard]] bool isFolderBusy(const QString &folder) const;
    // While the returned hold lives, a run in the folder waits for its turn
    // (an undo or redo rewrites the folder's files meanwhile).
    [[nodiscard]] std::shared_ptr<void> holdFolder(const QString &folder);

    [[nodiscard]] QStringList runningTaskIds() const;
    [[nodiscard]] QStringList runningProjectIds() const;
    [[nodiscard]] QStringList waitingTaskIds() const;

    // The text a task shows while its run waits for its folder.
    static const QString kWaitingForFolderText;

    // The task's live feed, oldest first, at most kTaskEventLimit: the events
    // of its newest run as they were flushed, the screen's own notes and the
    // stored events of its loads.
    [[nodiscard]] QList<ProcessEvent> taskEvents(const QString &taskId) const { return m_feeds.value(taskId).events; }
    // One event joins the task's feed at the next flush, at most one every
    // liveEventFlush; a repeat of the feed's last event is dropped then.
    void addEvent(const QString &taskId, const ProcessEvent &event);
    // The task's feed starts again with these events (a new run); what is
    // still waiting for a flush belonged to the run before and is dropped.
    void resetEvents(const QString &taskId, const QList<ProcessEvent> &events);
    // Stored events join the feed without duplicates, in time order.
    void mergeEvents(const QString &taskId, const QList<ProcessEvent> &stored);
    // What waits for a flush joins the feed now.
    void flushEvents(const QString &taskId);
    // The runs of a task that ended, oldest first, at most kRunRecordsPerTask:
    // their own events and the files they changed. Kept beside the state file
    // once the data folder is known; the trees they name stay in the
    // project's snapshot store until their record falls out.
    [[nodiscard]] QList<RunRecord> records(const QString &taskId) const { return m_records.value(taskId.trimmed()); }
    // The folder of the state file: the snapshot stores go under it (unless
    // the services name a root of their own) and the records are read from it
    // and kept there.
    void setDataFolder(const QString &folder);
    [[nodiscard]] QString dataFolder() const { return m_dataFolder; }
    // The changes of the task's run with this snapshot key were undone or redone.
    void setUndone(const QString &taskId, const QString &snapshotKey, bool undone);
    // How the runs call git; the diff view calls it the same way.
    [[nodiscard]] const GitOptions &gitOptions() const { return m_services.git; }
    // A run that ended (also the screenshots tool's made-up runs).
    void addRecord(RunRecord record);
    // The tasks are gone (deleted, or with their project): their records go,
    // and so does a snapshot store that no kept record needs and no run uses.
    void forgetTasks(const QStringList &taskIds);
    // The tasks with a kept record of a run in this folder.
    [[nodiscard]] QStringList recordedTasksIn(const QString &folder) const;
    // The messages that wait for each task's run to end.
    [[nodiscard]] MessageQueue *messageQueue() { return &m_messageQueue; }

    // The screenshots tool: these tasks and projects show as running without a run.
    void showRunningForPreview(QStringList taskIds, QStringList projectIds, QStringList waitingTaskIds = {});

    // Cancels every run and waits until each has ended (its backend run
    // completed) or the limit has passed.
    QCoro::Task<> stopAll(std::chrono::milliseconds limit);

Q_SIGNALS:
    void runningChanged();
    void runStarted(orvane::LocalRun *run);
    // After the run has left the registry; the object lives until the next turn.
    void runFinished(orvane::LocalRun *run);
    // A flush added these events (as they came, repeats included) to the task's feed.
    void eventsAppended(const QString &taskId, const QList<orvane::ProcessEvent> &batch);
    // The task's feed changed otherwise: it started again or took stored events.
    void eventsReset(const QString &taskId);
    // A run of the task ended and its record was kept.
    void recordAdded(const QString &taskId);
    // The task's records were read from the data folder, or one was marked undone or redone.
    void recordsChanged(const QString &taskId);

private:
    void handleFinished(LocalRun *run);
    // Starts each waiting run whose folder has no earlier run left.
    void startWaitingRuns();
    [[nodiscard]] bool hasEarlierRunInFolder(const LocalRun *run) const;
    // The task's events are those of its newest run: a stopped run still
    // ending must not add to the list of the run that follows it.
    [[nodiscard]] bool isNewestRunOfTask(const LocalRun *run) const;

    void flushAll();
    void saveRecords();
    // Lets the project's store forget the runs whose records fell out.
    void dropSnapshots(const QList<RunRecord> &dropped);

    struct Feed {
        QList<ProcessEvent> events;
        // Waiting for the next flush.
        QList<ProcessEvent> queued;
    };

    RunServices m_services;
    QList<LocalRun *> m_runs;
    QMap<QString, Feed> m_feeds;
    // One flush for every task's queue: a busy engine costs one update per interval.
    QTimer m_flushTimer;
    QMap<QString, QList<RunRecord>> m_records;
    // Folders held by holdFolder, by folder key, with their hold counts.
    QHash<QString, int> m_heldFolders;
    QString m_dataFolder;
    // The services named no store root: it follows the data folder.
    bool m_storeRootFromFolder = false;
    QStringList m_previewTaskIds;
    QStringList m_previewProjectIds;
    QStringList m_previewWaitingTaskIds;
    MessageQueue m_messageQueue;
};

} // namespace orvane
