#include "conversation/task_detail_view_state.h"

#include "agent/local_agent.h"
#include "conversation/event_merge.h"
#include "conversation/prompts.h"

namespace orvane {

TaskDetailViewState::TaskDetailViewState(Host host, ServerTask task, QList<ProcessEvent> cachedEvents, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_task(std::move(task))
    , m_events(takeLast(cachedEvents, kTaskEventLimit))
    , m_review(m_host.runs, m_task.id, [this] {
        return TaskExportInput{m_task, m_messages, {}, m_events, {}};
    })
{
    const Timings &timings = Timings::current();
    m_refreshTimer.setInterval(timings.taskRefresh);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TaskDetailViewState::refreshTick);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(timings.liveEventFlush);
    connect(&m_flushTimer, &QTimer::timeout, this, &TaskDetailViewState::flushQueuedEvents);
    m_livenessTimer.setInterval(timings.livenessTick);
    connect(&m_livenessTimer, &QTimer::timeout, this, &TaskDetailViewState::livenessTick);

    if (Runs *runs = m_host.runs.data()) {
        // A run of this task started elsewhere (an earlier screen, the queue,
        // a schedule) is taken over, now or when it starts.
        connect(runs, &Runs::runStarted, this, [this](LocalRun *run) {
            if (run->taskId() == m_task.id) {
                attachRun(run);
            }
        });
        connect(runs, &Runs::taskEventsChanged, this, [this](const QString &taskId) {
            if (taskId == m_task.id && m_host.runs) {
                updateFromHome(m_host.runs->taskEvents(taskId));
            }
        });
        attachRun(runs->run(m_task.id));
    }
    publish();

    // Without a backend (previews) the screen shows what it is given.
    if (!m_host.api) {
        m_loading = false;
        publish();
        return;
    }
    loadPromptTemplates();
    loadAll();
    m_refreshTimer.start();
}

TaskDetailViewState::~TaskDetailViewState()
{
    // A run still going goes on in the home's Runs, which caches its events
    // from now on.
    m_refreshTimer.stop();
    m_flushTimer.stop();
    m_livenessTimer.stop();
}

bool TaskDetailViewState::isChatTask() const
{
    return m_task.isChatMode();
}

bool TaskDetailViewState::hasActiveStep(const QList<TaskSubtask> &steps)
{
    return std::any_of(steps.cbegin(), steps.cend(),
                       [](const TaskSubtask &step) { return step.isRunning() || step.isQueued(); });
}

bool TaskDetailViewState::hasRemoteActiveRun() const
{
    return hasActiveStep(m_subtasks);
}

bool TaskDetailViewState::showWorkProgress() const
{
    return m_running || hasRemoteActiveRun() || m_task.isRunning();
}

bool TaskDetailViewState::isComposerEnabled() const
{
    if (m_running) {
        return false;
    }
    const QString &status = m_task.status;
    return isChatTask() || status == QLatin1String("discussion") || status == QLatin1String("planning") || hasEnded();
}

QString TaskDetailViewState::composerHint() const
{
    if (isChatTask()) {
        return QStringLiteral("Напишите, что нужно сделать в проекте...");
    }
    if (hasEnded()) {
        return QStringLiteral("Попросите AI запустить проект или доработать результат...");
    }
    return QStringLiteral("Напишите AI обычными словами...");
}

void TaskDetailViewState::setComposerText(const QString &text)
{
    if (m_composerText == text) {
        return;
    }
    m_composerText = text;
    Q_EMIT composerTextChanged();
}

void TaskDetailViewState::applySuggestion(const QString &text)
{
    setComposerText(text);
    Q_EMIT composerTextApplied();
}

void TaskDetailViewState::close()
{
    if (m_host.onClose) {
        m_host.onClose();
    }
}

void TaskDetailViewState::deleteTask()
{
    if (m_host.onDelete) {
        m_host.onDelete(m_task.id);
    }
}

void TaskDetailViewState::chatScrolled(bool nearBottom)
{
    if (nearBottom == m_followChat) {
        return;
    }
    m_followChat = nearBottom;
    if (nearBottom) {
        m_hasUnseenBelow = false;
    }
    Q_EMIT viewChanged();
}

void TaskDetailViewState::showNewContent()
{
    m_followChat = true;
    m_hasUnseenBelow = false;
    scrollChatSoon(true);
    Q_EMIT viewChanged();
}

void TaskDetailViewState::scrollChatSoon(bool force)
{
    if (force || m_followChat) {
        Q_EMIT scrollToEndRequested();
        if (m_hasUnseenBelow) {
            m_hasUnseenBelow = false;
            Q_EMIT viewChanged();
        }
        return;
    }
    if (!m_hasUnseenBelow) {
        m_hasUnseenBelow = true;
        Q_EMIT viewChanged();
    }
}

void TaskDetailViewState::publish()
{
    // Most updates leave the conversation alone: comparing 2 000 long
    // messages on every flush of live events would be wasted.
    if (m_messages.constData() != m_publishedMessages.constData() || m_messages.size() != m_publishedMessages.size()) {
        m_messageModel.setMessages(m_messages);
        m_publishedMessages = m_messages;
    }
    m_suggestionModel.setSuggestions(composerSuggestions(m_task, m_running));
    m_planModel.setSteps(m_subtasks);
    m_transcript.setRunning(m_running);
    m_transcript.setWaitingNote(runNotice());
    m_transcript.setRunStartedAt(m_runStartedAt.value_or(QDateTime()));
    m_transcript.setLastEventAt(m_lastEventAt.value_or(QDateTime()));
    m_transcript.setEvents(m_events);
    m_focusStrip.setTask(m_task);
    m_focusStrip.setPlanSteps(m_subtasks);
    m_focusStrip.setActive(m_running || hasRemoteActiveRun());
    m_focusStrip.setMessageCount(int(m_messages.size()));
    Q_EMIT viewChanged();
}

void TaskDetailViewState::notifyEventsChanged()
{
    if (m_host.runs) {
        m_host.runs->cacheTaskEvents(m_task.id, m_events);
    }
}

void TaskDetailViewState::showForPreview(ServerTask task, QList<TaskMessage> messages, QList<TaskSubtask> subtasks,
                                         QList<ProcessEvent> events, bool running, std::optional<QString> error)
{
    m_task = std::move(task);
    m_messages = std::move(messages);
    m_subtasks = std::move(subtasks);
    m_events = takeLast(events, kTaskEventLimit);
    m_running = running;
    m_error = std::move(error);
    m_loading = false;
    if (!m_events.isEmpty()) {
        m_runStartedAt = m_events.first().createdAt.dateTime();
        m_lastEventAt = m_events.last().createdAt.dateTime();
    }
    publish();
}

} // namespace orvane
