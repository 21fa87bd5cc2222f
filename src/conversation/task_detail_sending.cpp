// Prompt templates, the automatic first runs, sending the composer's text,
// and moving a staged task's plan to development (now or by a schedule).

#include "api/api_client.h"
#include "conversation/prompts.h"
#include "conversation/task_detail_view_state.h"

namespace orvane {

namespace {

const QString kChatRunTitle = QStringLiteral("Чат Orvane: ");
const QString kInitialDiscussionTitle = QStringLiteral("Согласование задачи: ");
const QString kDiscussionTitle = QStringLiteral("Обсуждение: ");
const QString kFollowupTitle = QStringLiteral("Дополнительное действие: ");
const QString kDevelopmentRunTitle = QStringLiteral("Разработка: ");

} // namespace

PromptContext TaskDetailViewState::promptContext() const
{
    return PromptContext{m_task, m_project.path, m_messages, m_subtasks, m_promptTemplates};
}

QCoro::Task<> TaskDetailViewState::loadPromptTemplates()
{
    if (!m_api) {
        co_return;
    }
    const Hold self = hold();
    std::shared_ptr<ApiClient> api = m_api();
    QMap<QString, QString> templates;
    try {
        templates = co_await api->getTaskPrompts();
    } catch (...) {
        co_return; // the built-in defaults serve
    }
    if (!self.lost()) {
        m_promptTemplates = std::move(templates);
    }
}

// Tries again before a run whenever no templates are held, as after a failed load. A second
// failure does not stop the run.
QCoro::Task<> TaskDetailViewState::ensurePromptTemplates()
{
    if (m_promptTemplates.isEmpty()) {
        co_await loadPromptTemplates();
    }
}

void TaskDetailViewState::maybeStartInitialRun(const ServerTask &task, const QList<TaskMessage> &messages)
{
    // Only an untouched task qualifies: a single stored message, or any status past "discussion",
    // rules the first run out.
    const bool fresh = task.status == QLatin1String("discussion") && messages.isEmpty();
    if (task.isChatMode()) {
        // The flag is also set by attachRun, so a task that was seen running does not get a first
        // run afterwards.
        if (m_initialChatStarted || m_running || !fresh) {
            return;
        }
        // Set before the first wait, so that a second load cannot start another.
        m_initialChatStarted = true;
        startInitialChat(initialChatMessage(task));
        return;
    }
    if (m_initialDiscussionStarted || m_running || !fresh) {
        return;
    }
    m_initialDiscussionStarted = true;
    startInitialDiscussion();
}

QCoro::Task<> TaskDetailViewState::startInitialDiscussion()
{
    const Hold self = hold();
    co_await ensurePromptTemplates();
    if (self.lost()) {
        co_return;
    }
    co_await runLocalAgent(buildInitialDiscussionPrompt(promptContext()), QStringLiteral("message"),
                           kInitialDiscussionTitle + m_task.title);
}

QCoro::Task<> TaskDetailViewState::startInitialChat(QString message)
{
    const Hold self = hold();
    co_await ensurePromptTemplates();
    if (self.lost()) {
        co_return;
    }
    co_await runLocalAgent(buildChatPrompt(promptContext(), message, true), QStringLiteral("chat"),
                           kChatRunTitle + m_task.title, message);
}

std::optional<MessageRun> messageRun(const PromptContext &context, const QString &text)
{
    const ServerTask &task = context.task;
    if (task.isChatMode()) {
        return MessageRun{buildChatPrompt(context, text), QStringLiteral("chat"), kChatRunTitle + task.title};
    }
    if (task.isDone() || task.isFailed()) {
        return MessageRun{buildFollowupPrompt(context, text), QStringLiteral("followup"), kFollowupTitle + task.title};
    }
    if (task.status == QLatin1String("discussion") || task.status == QLatin1String("planning")) {
        return MessageRun{buildDiscussionPrompt(context, text), QStringLiteral("message"),
                          kDiscussionTitle + task.title};
    }
    return std::nullopt;
}

bool TaskDetailViewState::takesMessages() const
{
    const QString &status = m_task.status;
    return !m_task.id.isEmpty()
        && (isChatTask() || hasEnded() || status == QLatin1String("discussion") || status == QLatin1String("planning"));
}

bool TaskDetailViewState::localRunGoing() const
{
    return m_startingRun || runActive() || (m_previewRunHere && m_running);
}

void TaskDetailViewState::sendMessage()
{
    const QString text = m_composerText.trimmed();
    // A staged task in development or testing takes no messages; its text stays.
    if (text.isEmpty() || !takesMessages()) {
        return;
    }
    if (localRunGoing()) {
        // It waits for the run to end; the queue belongs to the task.
        setComposerText({});
        m_runs->messageQueue()->add(m_task.id, text);
        return;
    }
    if (m_running || hasRemoteActiveRun()) {
        return;
    }
    setComposerText({});
    sendText(text);
}

bool TaskDetailViewState::canSendQueued() const
{
    return takesMessages() && !m_running && !m_startingRun && !hasRemoteActiveRun();
}

void TaskDetailViewState::editQueued(const QString &id, const QString &text)
{
    m_runs->messageQueue()->edit(m_task.id, id, text);
}

void TaskDetailViewState::removeQueued(const QString &id)
{
    m_runs->messageQueue()->remove(m_task.id, id);
}

void TaskDetailViewState::sendQueued(const QString &id)
{
    // Without the home's runs (previews) nothing could start: the message stays.
    if (!canSendQueued() || !m_canRun) {
        return;
    }
    sendText({}, id);
}

void TaskDetailViewState::sendNextQueued()
{
    if (!canSendQueued()) {
        return;
    }
    if (const std::optional<QueuedMessage> next = m_runs->messageQueue()->first(m_task.id)) {
        sendQueued(next->id);
    }
}

QCoro::Task<> TaskDetailViewState::sendText(QString text, QString queuedId)
{
    const Hold self = hold();
    m_startingRun = true;
    co_await ensurePromptTemplates();
    if (self.lost()) {
        co_return; // a queued message still waits in its task's queue
    }
    m_startingRun = false;
    if (m_running) {
        // An automatic run began meanwhile: typed text goes back to the
        // composer, a queued message keeps waiting.
        if (queuedId.isEmpty() && m_composerText.isEmpty()) {
            setComposerText(text);
        }
        co_return;
    }
    if (!queuedId.isEmpty()) {
        // Taken only now, and the run begins in the same turn: the message is
        // never out of the queue without being on its way.
        const std::optional<QueuedMessage> message = m_runs->messageQueue()->take(m_task.id, queuedId);
        if (!message) {
            co_return;
        }
        text = message->text;
    }
    if (const std::optional<MessageRun> run = messageRun(promptContext(), text)) {
        co_await runLocalAgent(run->prompt, run->runMode, run->title, text);
    }
}

bool TaskDetailViewState::canStartDevelopment() const
{
    return !isChatTask() && m_task.status == QLatin1String("planning") && !m_subtasks.isEmpty() && !m_running
        && !hasRemoteActiveRun() && m_canRun;
}

// Empty for a chat task or without a plan. scheduleDevelopment uses it too, as the default prompt.
QString TaskDetailViewState::developmentPrompt() const
{
    if (isChatTask() || m_subtasks.isEmpty()) {
        return {};
    }
    return buildDevelopmentPrompt(promptContext());
}

void TaskDetailViewState::startDevelopment()
{
    if (!canStartDevelopment()) {
        return;
    }
    beginRunHere();
    publish();
    startLivenessTimer();
    scrollChatSoon(true);

    // The same road as a due schedule: approval, then a "development" run.
    RunStart start = RunStart::development(RunOrigin::Screen, m_task.id, m_project, developmentPrompt(),
                                           kDevelopmentRunTitle + m_task.title,
                                           m_desktopAgentId ? m_desktopAgentId() : std::nullopt);
    attachRun(m_runs->start(std::move(start)));
}

void TaskDetailViewState::scheduleDevelopment(const QDateTime &at, const QString &kind, const QString &prompt)
{
    if (!at.isValid() || m_task.id.isEmpty() || isChatTask()) {
        return;
    }
    LocalTaskSchedule schedule;
    schedule.id = newLocalId();
    schedule.projectId = m_project.serverProjectId;
    schedule.taskId = m_task.id;
    schedule.title = kDevelopmentRunTitle + m_task.title;
    schedule.prompt = prompt.trimmed().isEmpty() ? developmentPrompt() : prompt;
    schedule.scheduleKind = kind;
    schedule.nextRunAt = Timestamp::fromDateTime(at.toLocalTime());
    Q_EMIT scheduleAdded(schedule);
}

} // namespace orvane
