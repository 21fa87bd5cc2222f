// Loading the task screen's data, merging stored, cached and live events,
// and taking over a run that started elsewhere.

#include "agent/local_agent.h"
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
    return task.status == QLatin1String("planning") || task.isRunning() || task.isDone() || task.isFailed();
}

QDateTime timeOf(const ProcessEvent &event)
{
    return event.createdAt.dateTime();
}

} // namespace

void TaskDetailViewState::fillRunTimes()
{
    if (!m_runStartedAt) {
        m_runStartedAt = m_events.isEmpty() ? QDateTime::currentDateTime() : timeOf(m_events.first());
    }
    if (!m_lastEventAt) {
        m_lastEventAt = m_events.isEmpty() ? *m_runStartedAt : timeOf(m_events.last());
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
    if (silent && m_loadInFlight) {
        co_return;
    }
    if (!m_host.api) {
        co_return;
    }
    QPointer<TaskDetailViewState> self(this);
    m_loadInFlight = true;
    const qsizetype previousCount = m_messages.size();
    const bool scroll = !silent || m_followChat || previousCount == 0;
    if (!silent) {
        m_loading = true;
        m_error.reset();
        publish();
    }
    const QString taskId = m_task.id;
    const bool chatTask = isChatTask();
    const QString serverProjectId = m_host.project.serverProjectId;
    std::shared_ptr<ApiClient> api = m_host.api();

    std::exception_ptr failure;
    ServerTask loaded;
    QList<TaskMessage> messages;
    QList<TaskSubtask> plan;
    QList<ProcessEvent> stored;
    try {
        const Json taskJson = co_await api->getTask(taskId);
        if (!self) {
            co_return;
        }
        loaded = ServerTask::fromServerJson(taskJson);
        messages = co_await api->listTaskMessages(taskId);
        if (!self) {
            co_return;
        }
        if (showsPlan(loaded) || chatTask) {
            plan = co_await api->listTaskSubtasks(taskId);
            if (!self) {
                co_return;
            }
        }
        stored = co_await loadRunEvents(api, plan);
        if (!self) {
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_loadInFlight = false;
        m_loading = false;
        if (isMissingOrAuthError(failure)) {
            publish();
            Q_EMIT loadFinished();
            if (m_host.onTaskMissing) {
                m_host.onTaskMissing(taskId);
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
    if (m_pendingMessage) {
        if (!m_run || messagesHoldUserMessage(messages, m_pendingMessage->content)) {
            m_pendingMessage.reset();
        } else {
            m_messages.append(*m_pendingMessage);
        }
    }
    m_subtasks = plan;
    if (!stored.isEmpty()) {
        m_events = mergeProcessEvents(m_events, stored);
        if (!m_events.isEmpty()) {
            m_lastEventAt = timeOf(m_events.last());
        }
    }
    // The watched run ends through its own signal, not through a load.
    m_running = remoteActive || runActive();
    if (remoteActive) {
        fillRunTimes();
    }
    m_loading = false;
    if (m_running) {
        if (!m_livenessTimer.isActive()) {
            startLivenessTimer();
        }
    } else {
        stopLivenessTimer();
    }
    publish();
    notifyEventsChanged();
    if (m_host.onTaskChanged) {
        m_host.onTaskChanged(loaded);
    }
    if (!self) {
        co_return;
    }
    if (scroll) {
        scrollChatSoon(previousCount == 0 || !silent);
    } else if (m_messages.size() > previousCount) {
        m_hasUnseenBelow = true;
        Q_EMIT viewChanged();
    }
    maybeStartInitialRun(loaded, messages);
    m_loadInFlight = false;
    Q_EMIT loadFinished();
}

QCoro::Task<QList<ProcessEvent>> TaskDetailViewState::loadRunEvents(std::shared_ptr<ApiClient> api,
                                                                    QList<TaskSubtask> subtasks)
{
    // Runs only through the client it was given: the screen may close meanwhile.
    const QString projectId = m_host.project.serverProjectId;
    QList<ProcessEvent> result;
    for (const QString &runId : storedEventRunIds(subtasks)) {
        std::vector<Json> stored;
        try {
            stored = co_await api->listRunEvents(projectId, runId);
        } catch (...) {
            continue; // one run's events are not worth the whole load
        }
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if (std::optional<ProcessEvent> event = eventFromServerRun(*it)) {
                result.append(std::move(*event));
            }
        }
    }
    co_return takeLast(result, kTaskEventLimit);
}

void TaskDetailViewState::updateFromHome(QList<ProcessEvent> cachedEvents)
{
    const QList<ProcessEvent> incoming = takeLast(cachedEvents, kTaskEventLimit);
    if (incoming.isEmpty()) {
        return;
    }
    const QList<ProcessEvent> merged = mergeProcessEvents(m_events, incoming);
    if (processEventListsMatch(m_events, merged)) {
        return;
    }
    m_events = merged;
    m_lastEventAt = timeOf(m_events.last());
    publish();
}

} // namespace orvane
