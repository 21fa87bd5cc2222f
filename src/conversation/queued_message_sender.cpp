/*
 * Starts a task's next queued message when one of its runs has ended and its screen is not open.
 * handleRunFinished filters the finished runs; send then loads the task, messages, subtasks and
 * templates over several waits, checks the task and the queue again, and hands one prompt to Runs.
 * The end of that run comes back through runFinished, so a queue drains one message per run.
 */
#include "conversation/queued_message_sender.h"

#include "api/api_client.h"
#include "conversation/prompts.h"
#include "runs/local_run.h"
#include "runs/message_queue.h"
#include "runs/runs.h"

namespace orvane {

QueuedMessageSender::QueuedMessageSender(Runs *runs, ApiSource api, ShownTask shownTask, QObject *parent)
    : QObject(parent)
    , m_runs(runs)
    , m_api(std::move(api))
    , m_shownTask(std::move(shownTask))
{
    connect(runs, &Runs::runFinished, this, &QueuedMessageSender::handleRunFinished);
}

void QueuedMessageSender::handleRunFinished(LocalRun *run)
{
    const QString taskId = run->taskId();
    if (taskId.isEmpty() || !MessageQueue::releasesNext(*run) || !m_runs->messageQueue()->hasMessages(taskId)) {
        return;
    }
    if (m_shownTask && m_shownTask() == taskId) {
        return; // the screen sends it
    }
    if (m_sending.contains(taskId)) {
        return;
    }
    send(taskId, run);
}

QCoro::Task<> QueuedMessageSender::send(QString taskId, LocalRun *finished)
{
    std::shared_ptr<ApiClient> api = m_api ? m_api() : nullptr;
    if (!api) {
        co_return;
    }
    // The run is gone after this turn: what the next one needs is copied now.
    const LocalProject project = finished->startInfo().project;
    const std::optional<QString> desktopAgentId = finished->startInfo().desktopAgentId;
    QPointer<QueuedMessageSender> self(this);
    // Marked before the first wait, so another finished run of the same task is turned back in
    // handleRunFinished while this one still loads. The exit for a null api comes earlier and
    // leaves no mark behind.
    m_sending.insert(taskId);

    PromptContext context;
    context.projectPath = project.path;
    bool loaded = false;
    try {
        context.task = ServerTask::fromServerJson(co_await api->getTask(taskId));
        if (!self) {
            co_return;
        }
        context.messages = co_await api->listTaskMessages(taskId);
        if (!self) {
            co_return;
        }
        context.subtasks = co_await api->listTaskSubtasks(taskId);
        if (!self) {
            co_return;
        }
        loaded = true;
        context.templates = co_await api->getTaskPrompts();
    } catch (...) {
        // Without the task or its conversation the message keeps waiting
        // ("Отправить" on its screen); without the templates the defaults serve.
    }
    if (!self) {
        co_return;
    }
    m_sending.remove(taskId);
    // Another run may have begun during the waits; the message then stays queued.
    if (!loaded || !m_runs || m_runs->isTaskBusy(taskId)) {
        co_return;
    }
    MessageQueue *queue = m_runs->messageQueue();
    // Read after the waits, so edits and removals made meanwhile count.
    const std::optional<QueuedMessage> next = queue->first(taskId);
    if (!next) {
        co_return;
    }
    const std::optional<MessageRun> run = messageRun(context, next->text);
    if (!run) {
        co_return;
    }
    // Taken only once a prompt exists: a task whose status gives no MessageRun keeps its message.
    // No wait lies between this and start.
    queue->take(taskId, next->id);
    RunStart start;
    start.origin = RunOrigin::Screen;
    start.taskId = taskId;
    start.project = project;
    start.prompt = run->prompt;
    start.runMode = run->runMode;
    start.title = run->title;
    start.userMessage = next->text;
    start.desktopAgentId = desktopAgentId;
    m_runs->start(std::move(start));
    Q_EMIT sent(taskId);
}

} // namespace orvane
