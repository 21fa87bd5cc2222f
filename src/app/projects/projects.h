#pragma once

#include "app/home/saved_state.h"
#include "app/projects/project_list_model.h"
#include "app/projects/task_filter_model.h"
#include "app/projects/task_list_model.h"
#include "conversation/task_detail_view_state.h"
#include "core/records.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orvane {

class QueuedMessageSender;

class ApiClient;
class DesktopAgent;
class Runs;
class Session;

// The linked projects, the selection and the cached task lists of the home
// state (the lists are saved with it). QML reads the list through `model` and changes nothing itself: it
// calls the operations here.
class Projects : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.projects is the one instance")

    // The linked projects, newest first.
    Q_PROPERTY(ProjectListModel *model READ model CONSTANT)
    // Local id of the project shown in the main area; empty for none.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    // Title of the selected project; empty for none.
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    // Folder of the selected project; empty for none.
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY selectionChanged)
    // The selected project's tasks, in the server's order.
    Q_PROPERTY(TaskListModel *tasks READ tasks CONSTANT)
    // The same tasks as the workspace shows them: filtered, searched and
    // sorted (the view sets those three, its own state).
    Q_PROPERTY(TaskFilterModel *visibleTasks READ visibleTasks CONSTANT)
    // The selected project's task list is being fetched.
    Q_PROPERTY(bool loadingTasks READ isLoadingTasks NOTIFY loadingTasksChanged)
    // A task creation request is in flight.
    Q_PROPERTY(bool creatingTask READ isCreatingTask NOTIFY creatingTaskChanged)
    // Id of the task whose screen is open; empty for none.
    Q_PROPERTY(QString openedTaskId READ openedTaskId NOTIFY openedTaskChanged)
    Q_PROPERTY(QString openedTaskTitle READ openedTaskTitle NOTIFY openedTaskChanged)
    // The task screen's state, one for the window's lifetime: it shows the
    // open task (nothing while none is open).
    Q_PROPERTY(TaskDetailViewState *taskScreen READ taskScreen CONSTANT)
    // Ids of the tasks a local agent works on now, in the order they started.
    Q_PROPERTY(QStringList runningTaskIds READ runningTaskIds NOTIFY runningChanged)
    // Server project ids that hold a task with a running local agent.
    Q_PROPERTY(QStringList runningProjectIds READ runningProjectIds NOTIFY runningChanged)
    // Ids of the tasks whose run waits for another run in its folder to end.
    Q_PROPERTY(QStringList waitingTaskIds READ waitingTaskIds NOTIFY runningChanged)

public:
    Projects(Session *session, Runs *runs, DesktopAgent *agent, SavedStateWait waitSaved, QObject *parent = nullptr);

    // A client of the session, for the dialogs that link a project.
    [[nodiscard]] std::shared_ptr<ApiClient> api() const;

    [[nodiscard]] ProjectListModel *model() { return &m_model; }
    [[nodiscard]] const QList<LocalProject> &list() const { return m_model.projects(); }
    [[nodiscard]] const std::optional<LocalProject> &selected() const { return m_selected; }
    [[nodiscard]] QString selectedId() const { return m_selected ? m_selected->id : QString(); }
    [[nodiscard]] QString selectedTitle() const { return m_selected ? m_selected->title : QString(); }
    [[nodiscard]] QString selectedPath() const { return m_selected ? m_selected->path : QString(); }
    // Keyed by the server project id.
    [[nodiscard]] const QMap<QString, QList<ServerTask>> &tasksByProject() const { return m_tasksByProject; }
    // Chats cached by earlier versions, keyed by local project id: kept and written back unchanged.
    [[nodiscard]] const QMap<QString, QList<ChatMessage>> &messagesByProject() const { return m_messagesByProject; }

    [[nodiscard]] TaskListModel *tasks() { return &m_tasks; }
    [[nodiscard]] TaskFilterModel *visibleTasks() { return &m_visibleTasks; }
    [[nodiscard]] bool isLoadingTasks() const;
    [[nodiscard]] bool isCreatingTask() const { return m_creatingTask; }
    [[nodiscard]] const std::optional<ServerTask> &openedTask() const { return m_openedTask; }
    [[nodiscard]] QString openedTaskId() const { return m_openedTask ? m_openedTask->id : QString(); }
    [[nodiscard]] QString openedTaskTitle() const { return m_openedTask ? m_openedTask->title : QString(); }
    // The home's runs say which tasks and projects are being worked on.
    [[nodiscard]] QStringList runningTaskIds() const;
    [[nodiscard]] QStringList runningProjectIds() const;
    [[nodiscard]] QStringList waitingTaskIds() const;
    [[nodiscard]] TaskDetailViewState *taskScreen() const { return m_taskScreen; }
    // The linked project whose server project id is `serverProjectId`
    // compared trimmed; none when none is.
    [[nodiscard]] std::optional<LocalProject> projectForServerId(const QString &serverProjectId) const;
    static const QString kMissingTaskMessage;

    // Shows the project with that local id and fetches its tasks; an unknown
    // id changes nothing. A task of another project closes.
    Q_INVOKABLE void select(const QString &id);
    // Creates a chat task in the selected project and opens it; a blank title
    // or a creation already in flight does nothing.
    Q_INVOKABLE void createTask(const QString &title, const QString &description);
    // Deletes a task on the server and here (here even when the server fails).
    Q_INVOKABLE void deleteTask(const QString &taskId);
    // Deletes a linked project (on the server too, when it has an id there).
    Q_INVOKABLE void deleteProject(const QString &id);
    Q_INVOKABLE void openTask(const QString &taskId);
    Q_INVOKABLE void closeTask();

    // A project the add-project dialog linked: first in the list and selected.
    QCoro::Task<> addProject(LocalProject project);
    QCoro::Task<> removeProject(QString id);
    // Fetches a project's task list and replaces the cached one; a failure
    // reaches the caller and leaves the old list.
    QCoro::Task<> loadServerTasks(QString serverProjectId);
    QCoro::Task<> addServerTask(QString serverProjectId, QString title, QString description);
    QCoro::Task<> deleteServerTask(QString taskId);
    // A newer record of a task the lists hold (a task in no list is not added).
    void replaceTask(const ServerTask &task);
    // The server no longer knows the task: it closes and leaves every list.
    void handleMissingTask(const QString &taskId);

    // Start-up: the saved lists; the first project is selected.
    void restore(QList<LocalProject> projects, QMap<QString, QList<ServerTask>> tasksByProject,
                 QMap<QString, QList<ChatMessage>> messagesByProject);
    // A stale session drops everything tied to it.
    void clear();
    // Sign-out and a reset: nothing is shown.
    void clearSelection();

Q_SIGNALS:
    void selectionChanged();
    void loadingTasksChanged();
    void creatingTaskChanged();
    void openedTaskChanged();
    void runningChanged();
    // A deletion asked for through deleteProject / deleteTask has ended, on
    // every path; the views clear their busy marks on it.
    void projectDeletionFinished(const QString &id);
    void taskDeletionFinished(const QString &taskId);
    // The saved projects or task lists changed.
    void changed();
    // The sentence the home shows above the task list; empty clears it.
    void errorReported(const QString &message);
    // A newly linked project is stored and its tasks are asked for.
    void projectLinked();
    // The open task's screen made a schedule.
    void scheduleAdded(const LocalTaskSchedule &schedule);

private:
    void setSelected(std::optional<LocalProject> project);
    void setOpenedTask(std::optional<ServerTask> task);
    void setLoading(const QString &serverProjectId, bool loading);
    void setCreating(bool creating);
    // Stores a project's list whole and shows it when it is the selected one's.
    void storeTasks(const QString &serverProjectId, QList<ServerTask> tasks);
    void refreshShownTasks();
    // Drops the task from every cached list.
    void dropTask(const QString &taskId);
    // The task screen and its requests, once.
    void buildTaskScreen();
    // The task screen shows the opened task, or none.
    void showOpenedTask();
    // Announces a change of the saved lists and resumes once it is written.
    QCoro::Task<> persist();

    Session *m_session;
    Runs *m_runs;
    DesktopAgent *m_agent;
    SavedStateWait m_waitSaved;
    ProjectListModel m_model;
    std::optional<LocalProject> m_selected;
    QMap<QString, QList<ServerTask>> m_tasksByProject;
    QMap<QString, QList<ChatMessage>> m_messagesByProject;
    TaskListModel m_tasks;
    TaskFilterModel m_visibleTasks;
    QSet<QString> m_loadingTaskProjects; // server project ids whose list is being fetched
    bool m_creatingTask = false;
    std::optional<ServerTask> m_openedTask;
    TaskDetailViewState *m_taskScreen = nullptr;
    QueuedMessageSender *m_queuedSender = nullptr;
};

} // namespace orvane
