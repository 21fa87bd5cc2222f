/*
 * Manages the linked projects, their cached task lists, the selection and the opened task,
 * together with the backend requests that change them. Lists from the backend go through
 * storeTasks into m_tasksByProject, and refreshShownTasks copies the selected project's list into
 * the shown model. setSelected and setOpenedTask keep the models, the task screen and the signals
 * in step. Requests run as coroutines that can outlast this object, so they hold a QPointer and
 * test it before using members again. Changes to the saved state are announced with changed(),
 * either directly or through persist().
 */
#include "app/projects/projects.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/background/desktop_agent.h"
#include "app/home/session.h"
#include "conversation/queued_message_sender.h"
#include "core/logger.h"
#include "runs/runs.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

const QString Projects::kMissingTaskMessage =
    QStringLiteral("Задача не найдена в текущей базе. Я убрал устаревшую запись из локального списка.");

Projects::Projects(Session *session, Runs *runs, DesktopAgent *agent, SavedStateWait waitSaved, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_runs(runs)
    , m_agent(agent)
    , m_waitSaved(std::move(waitSaved))
{
    m_visibleTasks.setSourceModel(&m_tasks);
    buildTaskScreen();
    connect(runs, &Runs::runningChanged, this, [this] {
        // The task and project marks are updated before the signal goes on, so its listeners find
        // both models current.
        m_tasks.setRunState(runningTaskIds(), waitingTaskIds());
        m_model.setRunningProjectIds(runningProjectIds());
        Q_EMIT runningChanged();
    });
}

std::shared_ptr<ApiClient> Projects::api() const
{
    return m_session->api();
}

// Announces the change first, then waits on the callback given to the constructor. The object may
// be gone when this returns, so a caller that continues must test its own pointer.
QCoro::Task<> Projects::persist()
{
    Q_EMIT changed();
    co_await m_waitSaved();
}

bool Projects::isLoadingTasks() const
{
    return m_selected && m_loadingTaskProjects.contains(m_selected->serverProjectId);
}

void Projects::select(const QString &id)
{
    const int row = m_model.indexOf(id);
    if (row < 0) {
        return;
    }
    // A copy, because handlers of the signals below could change the list this record sits in.
    const LocalProject project = m_model.projects().at(row);
    setSelected(project);
    // A task of the same project stays open when its project is selected again.
    if (m_openedTask && m_openedTask->projectId != project.serverProjectId) {
        setOpenedTask(std::nullopt);
    }
    Q_EMIT errorReported({});
    // Nobody waits for the list: a failure leaves the old one.
    [](QPointer<Projects> self, QString serverProjectId) -> QCoro::Task<> {
        try {
            if (self) {
                co_await self->loadServerTasks(serverProjectId);
            }
        } catch (...) {
        }
    }(this, project.serverProjectId);
}

void Projects::restore(QList<LocalProject> projects, QMap<QString, QList<ServerTask>> tasksByProject,
                       QMap<QString, QList<ChatMessage>> messagesByProject)
{
    // The caches are filled before the selection is made, since setSelected reads the shown tasks
    // out of m_tasksByProject.
    m_tasksByProject = std::move(tasksByProject);
    m_messagesByProject = std::move(messagesByProject);
    m_model.reset(std::move(projects));
    setSelected(list().isEmpty() ? std::nullopt : std::optional<LocalProject>(list().first()));
}

void Projects::clear()
{
    m_tasksByProject.clear();
    m_messagesByProject.clear();
    m_model.reset({});
    setSelected(std::nullopt);
    setOpenedTask(std::nullopt);
}

void Projects::clearSelection()
{
    setSelected(std::nullopt);
    setOpenedTask(std::nullopt);
}

void Projects::setSelected(std::optional<LocalProject> project)
{
    const bool changed = project.has_value() != m_selected.has_value() || (project && project->id != m_selected->id);
    m_selected = std::move(project);
    m_model.setSelectedId(selectedId());
    // Done even when the id is unchanged, because the cached list or the project's server id may
    // be new, as after restore().
    refreshShownTasks();
    if (changed) {
        Q_EMIT selectionChanged();
        // isLoadingTasks answers for the selected project, so its value can change with the
        // selection alone.
        Q_EMIT loadingTasksChanged();
    }
}

// A task with the same id replaces the stored record silently; the screen is set up again only for
// a different id or for none.
void Projects::setOpenedTask(std::optional<ServerTask> task)
{
    const QString before = openedTaskId();
    m_openedTask = std::move(task);
    if (openedTaskId() != before) {
        showOpenedTask();
        Q_EMIT openedTaskChanged();
    }
}

void Projects::buildTaskScreen()
{
    // The callbacks capture guarded pointers, not this object's members: once the session, agent
    // or screen is gone they return null, no id or an empty text.
    QPointer<Session> session = m_session;
    m_taskScreen = new TaskDetailViewState(
        m_runs, [session]() -> std::shared_ptr<ApiClient> { return session ? session->api() : nullptr; }, this);
    QPointer<DesktopAgent> agent = m_agent;
    m_taskScreen->setDesktopAgentIdSource(
        [agent]() -> std::optional<QString> { return agent ? agent->id() : std::nullopt; });
    connect(m_taskScreen, &TaskDetailViewState::taskChanged, this, &Projects::replaceTask);
    connect(m_taskScreen, &TaskDetailViewState::closeRequested, this, &Projects::closeTask);
    connect(m_taskScreen, &TaskDetailViewState::deleteRequested, this, &Projects::deleteTask);
    connect(m_taskScreen, &TaskDetailViewState::taskMissing, this, &Projects::handleMissingTask);
    connect(m_taskScreen, &TaskDetailViewState::scheduleAdded, this, &Projects::scheduleAdded);
    QPointer<TaskDetailViewState> screen = m_taskScreen;
    m_queuedSender = new QueuedMessageSender(
        m_runs, [session]() -> std::shared_ptr<ApiClient> { return session ? session->api() : nullptr; },
        [screen] { return screen ? screen->taskId() : QString(); }, this);
}

void Projects::showOpenedTask()
{
    if (!m_openedTask) {
        m_taskScreen->clearTask();
        return;
    }
    std::optional<LocalProject> project;
    for (const LocalProject &candidate : m_model.projects()) {
        // The task's own project need not be the selected one. An empty project id is not matched,
        // as it would fit any project without a server id; the selected project, or else an empty
        // record, stands in.
        if (!m_openedTask->projectId.isEmpty() && candidate.serverProjectId == m_openedTask->projectId) {
            project = candidate;
            break;
        }
    }
    if (!project) {
        project = m_selected;
    }
    m_taskScreen->setTask(*m_openedTask, project.value_or(LocalProject{}));
}

void Projects::setLoading(const QString &serverProjectId, bool loading)
{
    if (loading) {
        m_loadingTaskProjects.insert(serverProjectId);
    } else {
        m_loadingTaskProjects.remove(serverProjectId);
    }
    // Loads of other projects are recorded without a signal, as the loading property covers the
    // selected project alone.
    if (m_selected && m_selected->serverProjectId == serverProjectId) {
        Q_EMIT loadingTasksChanged();
    }
}

void Projects::setCreating(bool creating)
{
    if (creating != m_creatingTask) {
        m_creatingTask = creating;
        Q_EMIT creatingTaskChanged();
    }
}

void Projects::refreshShownTasks()
{
    // A project whose tasks were never loaded has no entry, and value() then gives an empty list.
    m_tasks.setTasks(m_selected ? m_tasksByProject.value(m_selected->serverProjectId) : QList<ServerTask>());
}

void Projects::storeTasks(const QString &serverProjectId, QList<ServerTask> tasks)
{
    m_tasksByProject.insert(serverProjectId, std::move(tasks));
    if (m_selected && m_selected->serverProjectId == serverProjectId) {
        refreshShownTasks();
    }
}

QCoro::Task<> Projects::addProject(LocalProject project)
{
    QPointer<Projects> self(this);
    m_model.prepend(project);
    setSelected(project);
    setOpenedTask(std::nullopt);
    // The new project is handed over for saving before its tasks are requested, so a failed load
    // does not undo the link.
    co_await persist();
    if (!self) {
        co_return;
    }
    try {
        co_await loadServerTasks(project.serverProjectId);
    } catch (...) {
    }
    if (self) {
        Q_EMIT projectLinked();
    }
}

void Projects::deleteProject(const QString &id)
{
    // The values are passed as parameters because a coroutine copies those into its frame.
    // Captures would live in the temporary lambda, which is gone once the first suspension returns
    // here.
    [](QPointer<Projects> self, QString id) -> QCoro::Task<> {
        co_await self->removeProject(id);
        if (self) {
            Q_EMIT self->projectDeletionFinished(id);
        }
    }(this, id);
}

QCoro::Task<> Projects::removeProject(QString id)
{
    QPointer<Projects> self(this);
    // Id and folder are read before the request, since the row may move or vanish while it is
    // pending. An unknown id leaves both empty, which skips the backend call.
    const int row = m_model.indexOf(id);
    const QString serverProjectId = row >= 0 ? m_model.projects().at(row).serverProjectId : QString();
    const QString folder = row >= 0 ? m_model.projects().at(row).path : QString();
    if (!serverProjectId.isEmpty()) {
        try {
            const std::shared_ptr<ApiClient> api = m_session->api();
            co_await api->deleteProject(serverProjectId);
        } catch (...) {
            // Removed here all the same.
        }
        if (!self) {
            co_return;
        }
    }
    // Read after the request, because the user may have selected another project in the meantime.
    const bool wasSelected = selectedId() == id;
    // Its tasks went with it on the backend: what is kept of them here goes
    // too, also of those whose list was never loaded here (unless another
    // project works in the same folder).
    const bool folderShared = std::count_if(m_model.projects().cbegin(), m_model.projects().cend(),
                                            [&](const LocalProject &project) { return project.path == folder; })
        > 1;
    // The project is still in the list and counts itself, so a count of 1 means the folder is its
    // own. With two projects on one folder the count is 2, and just the tasks from the cached
    // lists below are forgotten.
    QStringList taskIds = folder.isEmpty() || folderShared ? QStringList() : m_runs->recordedTasksIn(folder);
    // Both ids are looked up, matching the two cache entries removed below. The lists must be read
    // before that removal.
    for (const QString &key : {id, serverProjectId}) {
        for (const ServerTask &task : m_tasksByProject.value(key)) {
            taskIds << task.id;
            m_runs->messageQueue()->dropTask(task.id);
        }
    }
    m_runs->forgetTasks(taskIds);
    m_model.remove(id);
    m_messagesByProject.remove(id);
    m_tasksByProject.remove(id);
    m_tasksByProject.remove(serverProjectId);
    if (wasSelected) {
        // The first project left takes over the selection, and the opened task is closed with the
        // old one.
        setSelected(list().isEmpty() ? std::nullopt : std::optional<LocalProject>(list().first()));
        setOpenedTask(std::nullopt);
    }
    co_await persist();
}

QCoro::Task<> Projects::loadServerTasks(QString serverProjectId)
{
    QPointer<Projects> self(this);
    setLoading(serverProjectId, true);
    // The exception is held back so that the loading mark comes off on failure too, and is then
    // rethrown for the caller. select() and addProject() swallow it and keep the list they had.
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> api = m_session->api();
        QList<ServerTask> tasks = co_await api->listTasks(serverProjectId);
        // If this object went away during the request, the answer is dropped.
        if (self) {
            storeTasks(serverProjectId, std::move(tasks));
            co_await persist();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        setLoading(serverProjectId, false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void Projects::createTask(const QString &title, const QString &description)
{
    if (!m_selected) {
        return;
    }
    addServerTask(m_selected->serverProjectId, title, description);
}

QCoro::Task<> Projects::addServerTask(QString serverProjectId, QString title, QString description)
{
    const QString trimmed = title.trimmed();
    // A blank title, or a second call while one task is being created, ends here without a
    // message.
    if (trimmed.isEmpty() || m_creatingTask) {
        co_return;
    }
    QPointer<Projects> self(this);
    setCreating(true);
    Q_EMIT errorReported({});
    QString failure;
    try {
        const std::shared_ptr<ApiClient> api = m_session->api();
        const Json answer = co_await api->createTask(serverProjectId, trimmed, description);
        const Json *task = json::member(answer, "task");
        if (self && task) {
            const ServerTask created = ServerTask::fromServerJson(*task);
            // Read after the request returned, so list changes made while it was pending are kept.
            QList<ServerTask> tasks = m_tasksByProject.value(serverProjectId);
            tasks.prepend(created);
            storeTasks(serverProjectId, std::move(tasks));
            co_await persist();
            // persist() suspended once more, so the pointer is tested again before the new task is
            // opened.
            if (self) {
                setOpenedTask(created);
            }
        }
    } catch (...) {
        failure = humanError(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        // Reported outside the catch block, after the check that this object still exists.
        Q_EMIT errorReported(failure);
    }
    setCreating(false);
}

void Projects::deleteTask(const QString &taskId)
{
    // Parameters instead of captures, for the same reason as in deleteProject.
    [](QPointer<Projects> self, QString taskId) -> QCoro::Task<> {
        co_await self->deleteServerTask(taskId);
        if (self) {
            Q_EMIT self->taskDeletionFinished(taskId);
        }
    }(this, taskId);
}

QCoro::Task<> Projects::deleteServerTask(QString taskId)
{
    QPointer<Projects> self(this);
    try {
        const std::shared_ptr<ApiClient> api = m_session->api();
        co_await api->deleteTask(taskId);
    } catch (...) {
        // Removed here all the same, without a message.
    }
    if (!self) {
        co_return;
    }
    if (m_openedTask && m_openedTask->id == taskId) {
        // The run is cancelled before dropTask makes m_runs forget the task.
        if (LocalRun *running = m_runs->run(taskId)) {
            running->cancel();
        }
        setOpenedTask(std::nullopt);
    }
    dropTask(taskId);
    co_await persist();
}

// Removes the task from the local state but neither announces nor saves that. The callers do so
// afterwards: deleteServerTask through persist(), handleMissingTask through changed().
void Projects::dropTask(const QString &taskId)
{
    // Its waiting messages have nowhere to go, and its runs nothing to undo.
    m_runs->messageQueue()->dropTask(taskId);
    m_runs->forgetTasks({taskId});
    // Every list is replaced whole: a screen holding the old one keeps a consistent copy.
    for (auto it = m_tasksByProject.begin(); it != m_tasksByProject.end(); ++it) {
        QList<ServerTask> kept;
        // as_const iterates without detaching the shared list.
        for (const ServerTask &task : std::as_const(it.value())) {
            if (task.id != taskId) {
                kept.append(task);
            }
        }
        it.value() = std::move(kept);
    }
    refreshShownTasks();
}

void Projects::replaceTask(const ServerTask &task)
{
    if (m_openedTask && m_openedTask->id == task.id) {
        // The open task's screen hands in every load: only a new title is news.
        const bool retitled = m_openedTask->title != task.title;
        // Assigned directly: with an unchanged id, setOpenedTask would not signal the new title.
        m_openedTask = task;
        if (retitled) {
            Q_EMIT openedTaskChanged();
        }
    }
    for (auto it = m_tasksByProject.begin(); it != m_tasksByProject.end(); ++it) {
        // The edit is made on a copy that then replaces the list, so a list handed out earlier
        // keeps its contents.
        QList<ServerTask> updated = it.value();
        for (ServerTask &entry : updated) {
            if (entry.id == task.id) {
                entry = task;
            }
        }
        it.value() = std::move(updated);
    }
    refreshShownTasks();
    Q_EMIT changed();
}

void Projects::handleMissingTask(const QString &taskId)
{
    // Unlike deleteServerTask, this sends no request and goes straight to the local clean-up.
    // Closing first clears the screen before the message is reported.
    setOpenedTask(std::nullopt);
    Q_EMIT errorReported(kMissingTaskMessage);
    dropTask(taskId);
    Q_EMIT changed();
}

void Projects::openTask(const QString &taskId)
{
    // Searches the shown list, which is that of the selected project; an id not in it changes
    // nothing.
    for (const ServerTask &task : m_tasks.tasks()) {
        if (task.id == taskId) {
            setOpenedTask(task);
            return;
        }
    }
}

void Projects::closeTask()
{
    setOpenedTask(std::nullopt);
}

} // namespace orvane

namespace orvane {

QStringList Projects::runningTaskIds() const
{
    return m_runs->runningTaskIds();
}

QStringList Projects::waitingTaskIds() const
{
    return m_runs->waitingTaskIds();
}

QStringList Projects::runningProjectIds() const
{
    return m_runs->runningProjectIds();
}

std::optional<LocalProject> Projects::projectForServerId(const QString &serverProjectId) const
{
    const QString wanted = serverProjectId.trimmed();
    // Without this test an empty id would match the first project that has no server id.
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    for (const LocalProject &project : list()) {
        // Both sides are trimmed, so " 42 " finds a project stored with "42". The first match in
        // list order is returned.
        if (project.serverProjectId.trimmed() == wanted) {
            return project;
        }
    }
    return std::nullopt;
}

} // namespace orvane
