/*
 * Turns the end of a run into a desktop notification, and a click on that notification into
 * navigation. handleRunFinished() drops runs without an outcome and those that end while the
 * window is active, then passes title, text and ids to the notifier. The notifier returns the same
 * ids through activated(), and open() uses them to find the project and task. The Projects object
 * is borrowed, so it must outlive this one.
 */
#include "app/platform/run_notifications.h"

#include "app/projects/projects.h"
#include "core/errors.h"
#include "core/logger.h"
#include "core/text_clip.h"
#include "runs/local_run.h"
#include "runs/runs.h"

#include <QPointer>
#include <QWindow>

namespace orvane {

std::optional<RunOutcome> runOutcome(bool cancelled, const std::optional<LocalAgentRunResult> &result,
                                     const std::optional<QString> &failureText)
{
    // Cancellation is tested first, so a stopped run stays silent even if it also left a failure
    // text or a result.
    if (cancelled) {
        return std::nullopt;
    }
    // An error that ended the road comes after the engine's last result.
    if (failureText) {
        return isTransientConnectivityError(*failureText) ? RunOutcome::WaitingForConnection : RunOutcome::Failed;
    }
    if (!result) {
        return std::nullopt;
    }
    if (result->status == QLatin1String("completed")) {
        return RunOutcome::Completed;
    }
    if (result->status == QLatin1String("failed")) {
        return result->isConnectivityFailure() ? RunOutcome::WaitingForConnection : RunOutcome::Failed;
    }
    // Any other status counts as no outcome, and so brings no notification.
    return std::nullopt;
}

QString runOutcomeText(RunOutcome outcome)
{
    // The words of the run's own closing event and summary.
    switch (outcome) {
    case RunOutcome::Completed:
        return QStringLiteral("Orvane завершил работу");
    case RunOutcome::Failed:
        return QStringLiteral("Orvane завершился с ошибкой");
    case RunOutcome::WaitingForConnection:
        return QStringLiteral("Соединение прервалось. Orvane продолжит после восстановления.");
    }
    return {};
}

RunNotifications::Window RunNotifications::windowOf(std::function<QWindow *()> window)
{
    Window given;
    // The function is kept and asked on each call, so the window may appear or change later. While
    // there is none, the answer is "not active" and notifications are shown.
    given.isActive = [window] {
        QWindow *shown = window();
        return shown && shown->isActive();
    };
    given.bringToFront = [window] {
        QWindow *shown = window();
        if (!shown) {
            return;
        }
        // Clears only the minimized flag, so a maximized window comes back maximized.
        shown->setWindowStates(shown->windowStates() & ~Qt::WindowMinimized);
        shown->show();
        shown->raise();
        shown->requestActivate();
    };
    return given;
}

RunNotifications::RunNotifications(Projects *projects, Runs *runs, QObject *parent)
    : QObject(parent)
    , m_projects(projects)
{
    connect(runs, &Runs::runFinished, this, &RunNotifications::handleRunFinished);
}

RunNotifications::~RunNotifications() = default;

void RunNotifications::setNotifier(std::unique_ptr<DesktopNotifier> notifier)
{
    // The previous notifier is destroyed here, and its connection goes with it.
    m_notifier = std::move(notifier);
    if (m_notifier) {
        connect(m_notifier.get(), &DesktopNotifier::activated, this, &RunNotifications::open);
    }
}

void RunNotifications::setWindow(Window window)
{
    m_window = std::move(window);
}

void RunNotifications::setEnabled(bool enabled)
{
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    Logger::info(enabled ? QStringLiteral("Run notifications turned on")
                         : QStringLiteral("Run notifications turned off"));
    Q_EMIT enabledChanged();
    Q_EMIT changed();
}

void RunNotifications::restore(bool enabled)
{
    // Unlike setEnabled(), this leaves out changed(): bindings are refreshed, but the value just
    // read is not reported as a new choice of the user.
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged();
    }
}

QString RunNotifications::summaryFor(const QString &title)
{
    const QString shown = compactClip(title, kSummaryLimit);
    return shown.isEmpty() ? QStringLiteral("Orvane") : shown;
}

// Looks in the run's own project first, then through the lists of all projects. The first task
// with the id decides, even if its title is empty; an unknown id gives an empty text.
QString RunNotifications::taskTitle(const QString &serverProjectId, const QString &taskId) const
{
    if (taskId.trimmed().isEmpty()) {
        return {};
    }
    const QMap<QString, QList<ServerTask>> &lists = m_projects->tasksByProject();
    const auto find = [&](const QList<ServerTask> &tasks) -> std::optional<QString> {
        for (const ServerTask &task : tasks) {
            if (task.id == taskId) {
                return task.title;
            }
        }
        return std::nullopt;
    };
    if (const std::optional<QString> title = find(lists.value(serverProjectId))) {
        return *title;
    }
    for (const QList<ServerTask> &tasks : lists) {
        if (const std::optional<QString> title = find(tasks)) {
            return *title;
        }
    }
    return {};
}

void RunNotifications::handleRunFinished(LocalRun *run)
{
    if (!m_enabled || !m_notifier || !run) {
        return;
    }
    const std::optional<RunOutcome> outcome = runOutcome(run->isCancelled(), run->result(), run->failureText());
    // Without an isActive function the window counts as inactive, and the notification is shown.
    if (!outcome || (m_window.isActive && m_window.isActive())) {
        return;
    }
    const RunStart &start = run->startInfo();
    const QString serverProjectId = start.project.serverProjectId;
    // The title falls back in steps: the listed task's title, the one the run was started with,
    // and last "Orvane" from summaryFor().
    QString title = taskTitle(serverProjectId, start.taskId);
    if (title.trimmed().isEmpty()) {
        title = start.title;
    }
    m_notifier->notify(summaryFor(title), runOutcomeText(*outcome), NotifiedTask{serverProjectId, start.taskId});
}

void RunNotifications::open(const NotifiedTask &task)
{
    if (m_window.bringToFront) {
        m_window.bringToFront();
    }
    Projects *projects = m_projects;
    // The window has already come forward; a run without a task, or a task that is already open,
    // needs no navigation.
    if (task.taskId.isEmpty() || projects->openedTaskId() == task.taskId) {
        return;
    }
    const std::optional<LocalProject> project = projects->projectForServerId(task.serverProjectId);
    if (!project) {
        return;
    }
    projects->select(project->id);
    projects->openTask(task.taskId);
    // The opened id shows whether openTask() took effect. If not, the id open at this moment is
    // passed on as the mark for noticing a later move by the user.
    if (projects->openedTaskId() != task.taskId) {
        // A task the cached list does not hold yet (a queued run's task).
        openWhenListed(task, project->id, projects->openedTaskId());
    }
}

// The arguments are taken by value because the coroutine outlives the caller's references. If the
// user opens another task or project during the load, the ids no longer match and nothing is
// opened.
QCoro::Task<> RunNotifications::openWhenListed(NotifiedTask task, QString localProjectId, QString openedBefore)
{
    QPointer<RunNotifications> self(this);
    try {
        co_await m_projects->loadServerTasks(task.serverProjectId);
    } catch (...) {
        // A failed load ends quietly: the window is in front and the project selected, only the
        // task stays unopened.
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Only while the user has stayed where the notification left them.
    Projects *projects = m_projects;
    if (projects->selectedId() == localProjectId && projects->openedTaskId() == openedBefore) {
        projects->openTask(task.taskId);
    }
}

} // namespace orvane
