#pragma once

#include "app/home/app_home.h"
#include "app/projects/project_list_model.h"
#include "app/projects/task_list_model.h"
#include "app/settings/log_viewer.h"
#include "conversation/task_detail_view_state.h"

#include <QObject>
#include <QTemporaryDir>

#include <map>
#include <memory>

// Realistic lists for the screens of the signed-in window, reachable from a
// shot's QML as the ShotData singleton.
class ShotData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvane::ProjectListModel *projects READ projects CONSTANT)
    Q_PROPERTY(orvane::ProjectListModel *manyProjects READ manyProjects CONSTANT)
    Q_PROPERTY(orvane::TaskListModel *tasks READ tasks CONSTANT)
    Q_PROPERTY(orvane::TaskListModel *noTasks READ noTasks CONSTANT)
    // A signed-in home state holding the same projects and tasks, for the
    // whole frame; nothing in it talks to a backend until a click does.
    Q_PROPERTY(orvane::AppHome *home READ home CONSTANT)
    // Signed in without a linked project.
    Q_PROPERTY(orvane::AppHome *emptyHome READ emptyHome CONSTANT)

public:
    explicit ShotData(QObject *parent = nullptr);

    orvane::ProjectListModel *projects() { return &m_projects; }
    orvane::ProjectListModel *manyProjects() { return &m_manyProjects; }
    orvane::TaskListModel *tasks() { return &m_tasks; }
    orvane::TaskListModel *noTasks() { return &m_noTasks; }
    orvane::AppHome *home() { return m_home.get(); }
    orvane::AppHome *emptyHome() { return m_emptyHome.get(); }

    // The home's task screen filled as if loaded: "chat_running", "chat_waiting", "chat_done",
    // "chat_changes", "chat_diff", "chat_long", "planning" or "failed"; null for another name.
    Q_INVOKABLE orvane::TaskDetailViewState *taskScreen(const QString &which);
    // The MCP settings of `home` start over: own servers (one of them
    // incomplete) and marketplace modules (one without an address).
    Q_INVOKABLE void resetMcpSettings();
    // The same servers while the marketplace is asked for the first time.
    Q_INVOKABLE void resetMcpSettingsLoading();
    // A log viewer over a log of a morning's work, or over an empty log.
    Q_INVOKABLE orvane::LogViewer *logViewer(bool withLines);

private:
    orvane::ProjectListModel m_projects;
    orvane::ProjectListModel m_manyProjects;
    orvane::TaskListModel m_tasks;
    orvane::TaskListModel m_noTasks;
    QTemporaryDir m_dataDir;
    std::unique_ptr<orvane::AppHome> m_home;
    std::unique_ptr<orvane::AppHome> m_emptyHome;
    std::map<bool, std::unique_ptr<orvane::LogViewer>> m_logViewers;
};
