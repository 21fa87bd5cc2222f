// Loading the task screen's data; its stored run events join the task's
// live feed in Runs.

#include "api/api_client.h"
#include "api/human_error.h"
#include "conversation/event_merge.h"
#include "conversation/task_detail_view_state.h"
#include "core/errors.h"
#include "runs/run_rules.h"

namespace orvane {

namespace {

// The plan is loaded in these statuses (and always for a chat task).
bool showsPlan(const ServerTask &task)
{
    // When this is false and the task is no chat, loadAll skips the subtask request and replaces
    // the shown plan with an empty one.
    return task.status == QLatin1String("planning") || task.isRunning() || task.isDone() || task.isFailed();
}

QDateTime timeOf(const ProcessEvent &event)
{
    return event.createdAt.dateTime();
}

} // namespace

// Fills only the times that are still unset, so attachRun can call it after beginRunHere without
// moving the start. For a run taken over with a feed from 10:00 to 10:07, the start becomes 10:00
// and the last event 10:07. The start goes first because an empty feed uses it for both.
void TaskDetailViewState::fillRunTimes()
{
    const QList<ProcessEvent> shown = events();
    if (!m_runStartedAt) {
        m_runStartedAt = shown.isEmpty() ? QDateTime::currentDateTime() : timeOf(shown.first());
    }
    if (!m_lastEventAt) {
        m_lastEventAt = shown.isEmpty() ? *m_runStartedAt : timeOf(shown.last());
    }
}

void TaskDetailViewState::refreshTick()
{
    // Discussions and plans change only through this screen; running and
    // ended tasks can change on the backend.
    if (m_task.isRunning() || hasEnded()) {
        loadAll(true);
    }
}

QCoro::Task<> TaskDetailViewState::loadAll(bool silent)
{
    // A timer tick gives way to a load under way; an explicit load does not.
    if (silent && m_loadInFlight) {
        co_return;
    }
    if (!m_api || m_task.id.isEmpty()) {
        co_return;
    }
    const Hold self = hold();
    m_loadInFlight = true;
    // Counted before the waits, to tell later whether messages were added. With 5 before and 7
    // after, a silent load marks unseen content if the chat was not being followed when it began.
    const qsizetype previousCount = m_messages.size();
    const bool scroll = !silent || m_followChat || previousCount == 0;
    if (!silent) {
        m_loading = true;
        m_error.reset();
        publish();
    }
    const QString taskId = m_task.id;
    const bool chatTask = isChatTask();
    const QString serverProjectId = m_project.serverProjectId;
    std::shared_ptr<ApiClient> api = m_api();

    std::exception_ptr failure;
    ServerTask loaded;
    QList<TaskMessage> messages;
    QList<TaskSubtask> plan;
    QList<ProcessEvent> stored;
    // Everything is loaded into locals first, so a failure halfway leaves the shown task, messages
    // and plan as they were. An exit on self.lost() leaves m_loadInFlight alone: resetTaskState
    // has already cleared it, and it may now belong to the next task's load.
    try {
        const Json taskJson = co_await api->getTask(taskId);
        if (self.lost()) {
            co_return;
        }
        loaded = ServerTask::fromServerJson(taskJson);
        messages = co_await api->listTaskMessages(taskId);
        if (self.lost()) {
            co_return;
        }
        if (showsPlan(loaded) || chatTask) {
            plan = co_await api->listTaskSubtasks(taskId);
            if (self.lost()) {
                co_return;
            }
        }
        stored = co_await loadRunEvents(api, serverProjectId, plan);
        if (self.lost()) {
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self.lost()) {
        co_return;
    }
    if (failure) {
        m_loadInFlight = false;
        m_loading = false;
        if (isMissingOrAuthError(failure)) {
            publish();
            Q_EMIT loadFinished();
            // A slot of loadFinished may have switched the task, so this is checked again before
            // reporting it missing.
            if (!self.lost()) {
                Q_EMIT taskMissing(taskId);
            }
            co_return;
        }
        m_error = humanError(failure);
        publish();
        Q_EMIT loadFinished();
        co_return;
    }

    const bool remoteActive = hasActiveStep(plan);
    m_task = loaded;
    m_messages = messages;
    // The backend's list has just replaced the local one, so a sent message it does not hold yet
    // is put back while the run lasts. Once it is there, or no run is watched, the local copy
    // goes, which avoids showing it twice.
    if (m_pendingMessage) {
        if (!m_run || messagesHoldUserMessage(messages, m_pendingMessage->content)) {
            m_pendingMessage.reset();
        } else {
            m_messages.append(*m_pendingMessage);
        }
    }
    m_subtasks = plan;
    if (!stored.isEmpty()) {
        m_runs->mergeEvents(taskId, stored);
        // Read back from the merged feed, since live events there may be newer than the stored
        // ones.
        if (const QList<ProcessEvent> shown = events(); !shown.isEmpty()) {
            m_lastEventAt = timeOf(shown.last());
        }
    }
    // The watched run ends through its own signal, not through a load.
    m_running = remoteActive || runActive();
    if (remoteActive) {
        fillRunTimes();
    }
    m_loading = false;
    if (m_running) {
        // Starting an active QTimer again would restart its interval and put off the next tick.
        if (!m_livenessTimer.isActive()) {
            startLivenessTimer();
        }
    } else {
        stopLivenessTimer();
    }
    publish();
    Q_EMIT taskChanged(loaded);
    if (self.lost()) {
        co_return;
    }
    if (scroll) {
        scrollChatSoon(previousCount == 0 || !silent);
    } else if (m_messages.size() > previousCount) {
        setHasUnseenBelow(true);
    }
    // Gets the backend's own list, without the pending local message, to judge whether the
    // conversation is still empty.
    maybeStartInitialRun(loaded, messages);
    // Cleared before the signal: handleRunEnded may be waiting for loadFinished, and its silent
    // loadAll would return at once if the flag were still set.
    m_loadInFlight = false;
    Q_EMIT loadFinished();
}

QCoro::Task<QList<ProcessEvent>> TaskDetailViewState::loadRunEvents(std::shared_ptr<ApiClient> api, QString projectId,
                                                                    QList<TaskSubtask> subtasks)
{
    // Runs only on what it was given: the screen may open another task meanwhile.
    QList<ProcessEvent> result;
    for (const QString &runId : storedEventRunIds(subtasks)) {
        std::vector<Json> stored;
        try {
            stored = co_await api->listRunEvents(projectId, runId);
        } catch (...) {
            continue; // one run's events are not worth the whole load
        }
        // Walks each run's list backwards, so its events are appended in the reverse of the order
        // received. takeLast then keeps the tail of all runs together, not of each one.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if (std::optional<ProcessEvent> event = eventFromServerRun(*it)) {
                result.append(std::move(*event));
            }
        }
    }
    co_return takeLast(result, kTaskEventLimit);
}

} // namespace orvane
