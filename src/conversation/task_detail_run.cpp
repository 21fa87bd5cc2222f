// The task screen's side of a run: starting it in the home's Runs, watching
// the run of its task whoever started it, following the task's live feed
// there, and stopping. The run itself lives in Runs and goes on without the
// screen.

#include "conversation/task_detail_view_state.h"
#include "runs/local_run.h"
#include "runs/runs.h"

#include <QCoro/QCoroSignal>

namespace orvane {

QString TaskDetailViewState::runNotice() const
{
    const bool waiting = m_previewWaiting || (m_run && m_run->isWaitingForFolder() && !m_run->isCancelled());
    return waiting ? Runs::kWaitingForFolderText : QString();
}

// A cancelled run stays in m_run until its finished signal arrives, so the pointer alone does not
// tell whether a run is active.
bool TaskDetailViewState::runActive() const
{
    return m_run && !m_run->isCancelled() && !m_run->hasEnded();
}

QCoro::Task<> TaskDetailViewState::runLocalAgent(QString prompt, QString runMode, QString title, QString userMessage)
{
    if (m_running || !m_canRun || m_task.id.isEmpty()) {
        co_return;
    }
    beginRunHere();
    const QString userText = userMessage.trimmed();
    if (!userText.isEmpty()) {
        TaskMessage message;
        message.id = newLocalId();
        message.taskId = m_task.id;
        message.role = QStringLiteral("user");
        message.content = userText;
        message.createdAt = Timestamp::nowLocal();
        m_messages.append(message);
        m_pendingMessage = message;
    }
    publish();
    startLivenessTimer();
    scrollChatSoon(!userText.isEmpty());

    RunStart start;
    start.origin = RunOrigin::Screen;
    start.taskId = m_task.id;
    start.project = m_project;
    start.prompt = prompt;
    start.runMode = runMode;
    start.title = title;
    start.userMessage = userMessage;
    start.desktopAgentId = m_desktopAgentId ? m_desktopAgentId() : std::nullopt;
    attachRun(m_runs->start(std::move(start)));
    co_return;
}

void TaskDetailViewState::beginRunHere()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_running = true;
    m_error.reset();
    m_runStartedAt = now;
    m_lastEventAt = now;
    m_pendingMessage.reset();
    // The feed starts again; what still waits for a flush belongs to the run
    // before (its stop, say), not to this one.
    m_runs->resetEvents(
        m_task.id,
        {ProcessEvent(QStringLiteral("running"), QStringLiteral("Готовлю локальный запуск"), m_project.path)});
}

void TaskDetailViewState::attachRun(LocalRun *run)
{
    if (!run || run == m_run) {
        return;
    }
    if (m_run) {
        m_run->disconnect(this);
    }
    m_run = run;
    m_running = true;
    // The task has run: when this run ends (stopped from elsewhere, say) the
    // screen does not start the task's first run on top of it.
    m_initialChatStarted = true;
    m_initialDiscussionStarted = true;
    fillRunTimes();
    connect(run, &LocalRun::finished, this, [this, run] { handleRunEnded(run); });
    // Its waiting for the folder shows; once its turn comes its time counts from then.
    connect(run, &LocalRun::phaseChanged, this, [this, run] {
        if (run == m_run && !m_transcript.waitingNote().isEmpty() && runNotice().isEmpty() && !run->hasEnded()) {
            m_runStartedAt = m_lastEventAt = QDateTime::currentDateTime();
        }
        publish();
    });
    startLivenessTimer();
    publish();
}

void TaskDetailViewState::handleEventsAppended(const QString &taskId, const QList<ProcessEvent> &batch)
{
    if (taskId != m_task.id || m_task.id.isEmpty() || batch.isEmpty()) {
        return;
    }
    // The transcript follows the feed itself; the screen keeps the time of the newest event.
    m_lastEventAt = batch.last().createdAt.dateTime();
    m_transcript.setLastEventAt(*m_lastEventAt);
    scrollChatSoon();
}

void TaskDetailViewState::handleRunEnded(LocalRun *run)
{
    if (run != m_run) {
        return;
    }
    // Runs has flushed the run's last events into the feed before this.
    const bool stoppedHere = run->isCancelled();
    const bool sendNext = MessageQueue::releasesNext(*run);
    if (!stoppedHere && run->error()) {
        m_error = *run->error();
    }
    if (run->endedBeforeItsTurn() && m_pendingMessage) {
        // Stopped before its turn: the backend never got the message, so it
        // goes back to the composer instead of being lost.
        const QString id = m_pendingMessage->id;
        m_messages.removeIf([&](const TaskMessage &message) { return message.id == id; });
        if (m_composerText.isEmpty()) {
            setComposerText(m_pendingMessage->content);
        }
    }
    m_pendingMessage.reset();
    m_run->disconnect(this);
    m_run = nullptr;
    m_running = hasRemoteActiveRun();
    if (!m_running) {
        stopLivenessTimer();
    }
    publish();
    // The task's own data comes again; the project's list and the balance are
    // the home's. The next queued message is built on the reloaded conversation.
    [](Hold hold, bool sendNext) -> QCoro::Task<> {
        if (hold.lost()) {
            co_return;
        }
        if (sendNext && hold.screen->m_loadInFlight) {
            // A load that began before the run's end may lack its reply: the
            // next message is built on a load that begins after it.
            co_await qCoro(hold.screen.data(), &TaskDetailViewState::loadFinished);
            if (hold.lost()) {
                co_return;
            }
        }
        co_await hold.screen->loadAll(true);
        if (hold.lost()) {
            co_return;
        }
        if (sendNext) {
            hold.screen->sendNextQueued();
        }
        Q_EMIT hold.screen->runFinished();
    }(hold(), sendNext);
}

void TaskDetailViewState::cancelRun()
{
    if (m_run) {
        m_run->cancel();
    }
    m_running = hasRemoteActiveRun();
    stopLivenessTimer();
    publish();
    if (!m_task.id.isEmpty()) {
        m_runs->addEvent(m_task.id,
                         ProcessEvent(QStringLiteral("error"), QStringLiteral("Остановка"),
                                      QStringLiteral("Процесс остановлен пользователем")));
    }
    loadAll(true);
}

void TaskDetailViewState::startLivenessTimer()
{
    m_livenessTimer.start();
}

void TaskDetailViewState::stopLivenessTimer()
{
    m_livenessTimer.stop();
    // The transcript goes back to its own clock.
    m_transcript.setNow({});
}

void TaskDetailViewState::livenessTick()
{
    if (m_running) {
        m_transcript.setNow(QDateTime::currentDateTime());
    }
}

} // namespace orvane
