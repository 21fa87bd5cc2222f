#pragma once

#include "agent/local_agent.h"
#include "core/records.h"
#include "core/run_review.h"
#include "runs/git_review.h"
#include "runs/run_start.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class ApiClient;
class RunJournal;

// What the road takes from its owner.
struct RunServices {
    // A backend client with the tokens of the moment; null when the program closes.
    std::function<std::shared_ptr<ApiClient>()> api;
    // The MCP servers of a new engine run.
    std::function<QCoro::Task<QList<McpServerConfig>>()> resolveMcpServers;
    LocalAgent::Options agentOptions;
    // The snapshots of the project folder before and after the run.
    GitOptions git;
    // Where each backend run is noted until the backend has its end; none keeps no journal.
    std::shared_ptr<RunJournal> journal;
};

// One run of one task on this desktop, from its start to its end: creates
// (or receives) the backend run with its reserve, starts the engine, passes
// its events on, continues after a dropped connection, and completes the
// backend run on every path, also when cancelled before the engine started.
// It goes on until it ends or is cancelled, whoever watches it.
class LocalRun : public QObject
{
    Q_OBJECT

public:
    // WaitingForFolder: another run of the same folder has not ended yet;
    // nothing is asked of the backend and no engine starts meanwhile.
    enum class Phase { Idle, WaitingForFolder, Creating, Running, WaitingForConnection, Ended };
    Q_ENUM(Phase)

    LocalRun(RunStart start, RunServices services, QObject *parent = nullptr);
    ~LocalRun() override;

    // Begins the road; runs once.
    void start();
    // Before start(): the run waits until its owner starts it (its folder is busy).
    void waitForFolder();
    // Stops the engine, or the run before its engine starts; the backend run
    // is completed as "canceled" and no continuation follows. Returns at once.
    void cancel();

    [[nodiscard]] const RunStart &startInfo() const { return m_start; }
    [[nodiscard]] QString taskId() const { return m_start.taskId; }
    // The registry's key: the task id, or the backend run id without a task.
    [[nodiscard]] QString key() const;
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    [[nodiscard]] bool hasEnded() const { return m_phase == Phase::Ended; }
    [[nodiscard]] bool isWaitingForFolder() const { return m_phase == Phase::WaitingForFolder; }
    // Stopped while it waited for its folder: no backend run was made for it
    // (a queued one's was completed) and no engine ran.
    [[nodiscard]] bool endedBeforeItsTurn() const { return m_endedBeforeItsTurn; }
    [[nodiscard]] LocalAgent *agent() const { return m_agent.get(); }
    // The backend run of the current cycle; empty before the first is known.
    [[nodiscard]] QString runId() const { return m_runId; }
    // The sentence a screen shows for how the run ended (a dropped connection
    // that outlasted the continuations, or an error); none otherwise.
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    // The raw text of an error that ended the run; none when it ended without one.
    [[nodiscard]] const std::optional<QString> &failureText() const { return m_failureText; }
    // The engine's last result; none when no engine run ended.
    [[nodiscard]] const std::optional<LocalAgentRunResult> &result() const { return m_result; }
    // The files the run changed; known once it has ended (before finished()).
    [[nodiscard]] const RunChanges &changes() const { return m_changes; }
    // What the session keeps of the run once it has ended.
    [[nodiscard]] RunRecord record() const;

Q_SIGNALS:
    // One progress event of the run, as it happens.
    void eventArrived(const ProcessEvent &event);
    void phaseChanged();
    // The run has ended on every path; emitted once, after its completion.
    void finished();

private:
    QCoro::Task<> drive();
    QCoro::Task<> waitForConnection(std::shared_ptr<ApiClient> api, int attempt);
    // True when the backend took the completion.
    QCoro::Task<bool> completeCanceled(std::shared_ptr<ApiClient> api, LocalRunCredentials credentials);
    void setPhase(Phase phase);
    void emitEvent(const ProcessEvent &event);

    RunStart m_start;
    RunServices m_services;
    Phase m_phase = Phase::Idle;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_endedBeforeItsTurn = false;
    QString m_runId;
    std::unique_ptr<LocalAgent> m_agent;
    std::optional<QString> m_error;
    std::optional<QString> m_failureText;
    std::optional<LocalAgentRunResult> m_result;
    // Taken once, before the first engine of the road starts.
    std::optional<GitSnapshot> m_before;
    RunChanges m_changes;
    // This run's own events for its record (the task's live feed is the registry's).
    QList<ProcessEvent> m_events;
    Timestamp m_startedAt = Timestamp::nowLocal();
};

} // namespace orvane
