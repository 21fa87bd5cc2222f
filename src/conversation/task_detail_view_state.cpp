/*
 * Keeps the state of the one task a screen shows and passes it on to the screen's models and
 * signals. setTask clears the previous task, binds the models to the new id, takes over a run
 * already going and starts the loads. Runs owns the event feed and the message queue, so both
 * outlast a change of task. Methods change the members first and then call publish, which updates
 * the models and emits only the signals whose values differ. Coroutines left over from an earlier
 * task must stop once resetTaskState has run.
 */
#include "conversation/task_detail_view_state.h"

#include "conversation/prompts.h"
#include "core/timings.h"
#include "runs/event_list.h"

namespace orvane {

// Without runs given, the screen makes its own, so m_runs is usable either way and m_canRun tells
// the two cases apart. Members initialise in the order the class declares them: m_ownRuns has to
// precede m_runs, and m_runs has to precede the queue model and the review that read it.
TaskDetailViewState::TaskDetailViewState(Runs *runs, ApiSource api, QObject *parent)
    : QObject(parent)
    , m_ownRuns(runs ? nullptr : std::make_unique<Runs>(RunServices{}))
    , m_runs(runs ? runs : m_ownRuns.get())
    , m_canRun(runs != nullptr)
    , m_api(std::move(api))
    , m_queuedModel(m_runs->messageQueue())
    , m_review(m_runs, {}, [this] {
        // Evaluated at each call, so it takes the task, messages and events as they are then.
        return TaskExportInput{m_task, m_messages, {}, events(), {}};
    })
{
    const Timings &timings = Timings::current();
    m_refreshTimer.setInterval(timings.taskRefresh);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TaskDetailViewState::refreshTick);
    m_livenessTimer.setInterval(timings.livenessTick);
    connect(&m_livenessTimer, &QTimer::timeout, this, &TaskDetailViewState::livenessTick);

    // A run of the open task started elsewhere (the queue, a schedule) is taken over when it starts.
    connect(m_runs, &Runs::runStarted, this, [this](LocalRun *run) {
        // The same run may also reach attachRun from the method that started it; attachRun ignores
        // a run it already watches.
        if (!m_task.id.isEmpty() && run->taskId() == m_task.id) {
            attachRun(run);
        }
    });
    connect(m_runs, &Runs::eventsAppended, this, &TaskDetailViewState::handleEventsAppended);
    publish();
}

TaskDetailViewState::~TaskDetailViewState()
{
    // A run still going goes on in Runs, its feed with it.
    m_refreshTimer.stop();
    m_livenessTimer.stop();
    // The run's connections capture this. QObject's own destructor would drop them only after this
    // class's members are gone.
    if (m_run) {
        m_run->disconnect(this);
    }
}

void TaskDetailViewState::setTask(const ServerTask &task, const LocalProject &project)
{
    // Opening the same task again keeps its typed text, run and scroll state. A blank id does not
    // count as the same task.
    if (!task.id.isEmpty() && task.id == m_task.id) {
        return;
    }
    resetTaskState();
    m_task = task;
    m_project = project;
    m_transcript.setFeed(m_runs, m_task.id);
    m_review.setTask(m_task.id);
    m_queuedModel.setTask(m_task.id);
    m_loading = bool(m_api);
    // Comes after m_task is set, because attachRun reads the feed through m_task.id, and after the
    // reset, which would undo the flags it sets against an automatic first run. A null run changes
    // nothing.
    attachRun(m_runs->run(m_task.id));
    publish();
    // Without a backend (previews) the screen shows what it is given.
    if (!m_api) {
        return;
    }
    // Neither call is awaited, so templates and task load side by side. A first run that finds the
    // templates still empty asks for them again in ensurePromptTemplates.
    loadPromptTemplates();
    loadAll();
    m_refreshTimer.start();
}

void TaskDetailViewState::clearTask()
{
    // The run is only let go of, not cancelled.
    resetTaskState();
    m_transcript.setFeed(m_runs, {});
    m_review.setTask({});
    m_queuedModel.setTask({});
    publish();
}

// Leaves publishing to the caller, which first fills in the new task. m_shown and
// m_publishedMessages stay as they are, since publish needs them to see what changed.
void TaskDetailViewState::resetTaskState()
{
    // Marks work begun for the earlier task as outdated, so a late reply is not written into the
    // next one.
    ++m_generation;
    m_refreshTimer.stop();
    stopLivenessTimer();
    if (m_run) {
        m_run->disconnect(this);
    }
    m_run = nullptr;
    m_task = ServerTask();
    m_project = LocalProject();
    m_messages.clear();
    m_subtasks.clear();
    m_loading = false;
    m_previewWaiting = false;
    m_previewRunHere = false;
    m_running = false;
    m_loadInFlight = false;
    m_error.reset();
    m_startingRun = false;
    m_pendingMessage.reset();
    m_runStartedAt.reset();
    m_lastEventAt.reset();
    m_followChat = true;
    m_hasUnseenBelow = false;
    m_initialDiscussionStarted = false;
    m_initialChatStarted = false;
    m_promptTemplates.clear();
    setComposerText({});
}

QList<ProcessEvent> TaskDetailViewState::events() const
{
    return m_task.id.isEmpty() ? QList<ProcessEvent>() : m_runs->taskEvents(m_task.id);
}

bool TaskDetailViewState::isChatTask() const
{
    return m_task.isChatMode();
}

// Takes the steps as an argument so that loadAll can test a plan before storing it. A queued step
// counts too: one done and one queued give true, an empty plan false.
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

// Follows sendMessage: during a local run the text goes to the queue, so typing stays possible,
// while a run known only from the backend's plan blocks it.
bool TaskDetailViewState::isComposerEnabled() const
{
    // During the task's own run what is sent waits; a plan step on the backend takes nothing.
    if (m_running && !localRunGoing()) {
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
    // Sent even when the text was already the same, a case in which setComposerText emits nothing.
    Q_EMIT composerTextApplied();
}

void TaskDetailViewState::close()
{
    Q_EMIT closeRequested();
}

void TaskDetailViewState::deleteTask()
{
    if (!m_task.id.isEmpty()) {
        Q_EMIT deleteRequested(m_task.id);
    }
}

void TaskDetailViewState::chatScrolled(bool nearBottom)
{
    if (nearBottom == m_followChat) {
        return;
    }
    m_followChat = nearBottom;
    if (nearBottom) {
        // Set directly, not through setHasUnseenBelow, so that one scroll emits
        // conversationChanged once.
        m_hasUnseenBelow = false;
    }
    Q_EMIT conversationChanged();
}

void TaskDetailViewState::showNewContent()
{
    // Both flags are set before scrollChatSoon, whose own reset then finds nothing to change and
    // emits no extra signal.
    m_followChat = true;
    m_hasUnseenBelow = false;
    scrollChatSoon(true);
    Q_EMIT conversationChanged();
}

void TaskDetailViewState::setHasUnseenBelow(bool unseen)
{
    if (unseen != m_hasUnseenBelow) {
        m_hasUnseenBelow = unseen;
        Q_EMIT conversationChanged();
    }
}

// Without force, a reader who has scrolled up is not moved and gets the unseen mark instead.
void TaskDetailViewState::scrollChatSoon(bool force)
{
    if (force || m_followChat) {
        Q_EMIT scrollToEndRequested();
        setHasUnseenBelow(false);
        return;
    }
    setHasUnseenBelow(true);
}

void TaskDetailViewState::publish()
{
    // Most updates leave the conversation alone: comparing 2 000 long
    // messages on every update would be wasted.
    if (m_messages.constData() != m_publishedMessages.constData() || m_messages.size() != m_publishedMessages.size()) {
        // The check above compares buffers, not contents. m_publishedMessages shares the buffer of
        // m_messages, so the next change to m_messages detaches it to a new address. A reload with
        // equal messages therefore still updates the model.
        m_messageModel.setMessages(m_messages);
        m_publishedMessages = m_messages;
    }
    m_suggestionModel.setSuggestions(m_task.id.isEmpty() ? QList<ComposerSuggestion>()
                                                         : composerSuggestions(m_task, m_running));
    m_planModel.setSteps(m_subtasks);
    m_transcript.setRunning(m_running);
    m_transcript.setWaitingNote(runNotice());
    m_transcript.setRunStartedAt(m_runStartedAt.value_or(QDateTime()));
    m_transcript.setLastEventAt(m_lastEventAt.value_or(QDateTime()));
    m_focusStrip.setTask(m_task);
    m_focusStrip.setPlanSteps(m_subtasks);
    m_focusStrip.setActive(m_running || hasRemoteActiveRun());
    m_focusStrip.setMessageCount(int(m_messages.size()));

    Shown now;
    now.taskId = m_task.id;
    now.title = m_task.title;
    now.description = m_task.description;
    now.status = m_task.status;
    now.taskMode = m_task.taskMode;
    now.error = error();
    now.loading = m_loading;
    now.running = m_running;
    now.remote = hasRemoteActiveRun();
    now.workProgress = showWorkProgress();
    now.runNotice = runNotice();
    now.composerEnabled = isComposerEnabled();
    now.composerHint = composerHint();
    now.canSendQueued = canSendQueued();
    now.planSteps = planStepCount();
    now.canStartDevelopment = canStartDevelopment();
    now.developmentPrompt = developmentPrompt();
    // The new snapshot is stored before any signal, so a slot that calls publish again compares
    // with current values. The first call has no earlier snapshot and emits every group.
    const std::optional<Shown> before = std::exchange(m_shown, now);
    if (!before || before->taskId != now.taskId || before->title != now.title || before->description != now.description
        || before->status != now.status || before->taskMode != now.taskMode || before->error != now.error
        || before->loading != now.loading) {
        Q_EMIT headerChanged();
    }
    if (!before || before->running != now.running || before->remote != now.remote
        || before->workProgress != now.workProgress || before->runNotice != now.runNotice) {
        Q_EMIT runChanged();
    }
    if (!before || before->composerEnabled != now.composerEnabled || before->composerHint != now.composerHint
        || before->canSendQueued != now.canSendQueued) {
        Q_EMIT composerChanged();
    }
    if (!before || before->planSteps != now.planSteps || before->canStartDevelopment != now.canStartDevelopment
        || before->developmentPrompt != now.developmentPrompt) {
        Q_EMIT planChanged();
    }
    // Only a change of task is reported here; the scroll methods emit this signal for the follow
    // and unseen flags.
    if (!before || before->taskId != now.taskId) {
        Q_EMIT conversationChanged();
    }
}

void TaskDetailViewState::showQueuedForPreview(const QStringList &texts)
{
    // Makes localRunGoing true while m_running is set, which keeps the composer open as in a real
    // local run. Call it after showForPreview, which clears this flag on a new task and sets the
    // id the queue needs.
    m_previewRunHere = true;
    for (const QString &text : texts) {
        m_runs->messageQueue()->add(m_task.id, text);
    }
    publish();
}

void TaskDetailViewState::showForPreview(ServerTask task, QList<TaskMessage> messages, QList<TaskSubtask> subtasks,
                                         QList<ProcessEvent> events, bool running, std::optional<QString> error)
{
    // The same task shown again keeps its composer text and scroll state. The models are bound
    // through task.id here because task is moved from just below.
    if (task.id != m_task.id || task.id.isEmpty()) {
        resetTaskState();
        m_transcript.setFeed(m_runs, task.id);
        m_review.setTask(task.id);
        m_queuedModel.setTask(task.id);
    }
    m_task = std::move(task);
    m_messages = std::move(messages);
    m_subtasks = std::move(subtasks);
    m_runs->resetEvents(m_task.id, events);
    m_running = running;
    m_error = std::move(error);
    m_loading = false;
    const QList<ProcessEvent> shown = this->events();
    // An empty feed leaves the earlier times in place.
    if (!shown.isEmpty()) {
        m_runStartedAt = shown.first().createdAt.dateTime();
        m_lastEventAt = shown.last().createdAt.dateTime();
    }
    publish();
}

} // namespace orvane
