import QtQuick
import QtQuick.Layouts
import Orvane

// The signed-in window: the sidebar and the main area, which shows the empty
// workspace, the selected project's workspace or the open task. Below 1040
// pixels the window is compact and the sidebar stays folded.
// No "ComponentBehavior: Bound" here: with it, Qt 6.4's Loader refuses to
// build this file's components once the window has loaded the frame by
// address ("outside its creation context"), and the main area stays empty.
Rectangle {
    id: frame

    // The home state (AppHome): session, projects, balance, theme.
    required property var home

    readonly property var projects: home.projects
    readonly property bool compact: width < 1040
    readonly property alias sidebar: sidebar
    // The MCP settings dialog while it is open.
    readonly property alias mcpSettingsDialog: mcpSettingsLoader.item

    color: Theme.background

    function openAddProject() {
        addProjectLoader.setSource(Qt.resolvedUrl("AddProjectDialog.qml"), { home: frame.home })
    }

    function openUsage() {
        usageLoader.setSource(Qt.resolvedUrl("../settings/UsageDialog.qml"), { usage: frame.home.usage })
    }

    function openLogs() {
        logsLoader.setSource(Qt.resolvedUrl("../settings/LogViewerDialog.qml"))
    }

    function openSchedules() {
        schedulesLoader.setSource(Qt.resolvedUrl("../settings/SchedulesDialog.qml"),
                                  { schedules: frame.home.schedules })
    }

    // The marketplace is refreshed first; the dialog shows when the settings are ready.
    function openMcpSettings() {
        frame.home.mcpSettings.open()
    }

    function showMcpSettings() {
        mcpSettingsLoader.setSource(Qt.resolvedUrl("../settings/McpSettingsDialog.qml"),
                                    { settings: frame.home.mcpSettings })
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            id: sidebar
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            email: frame.home.session.email
            projects: frame.projects.model
            selectedId: frame.projects.selectedId
            collapsed: frame.compact || frame.home.sidebarCollapsed
            compact: frame.compact
            balanceRub: frame.home.balance.rub
            balanceLoading: frame.home.balance.loading
            balanceKnown: frame.home.balance.known
            runningProjectIds: frame.projects.runningProjectIds
            darkMode: frame.home.darkMode
            // A home without notifications (a view test's stand-in) shows them on.
            runNotifications: frame.home.runNotifications ? frame.home.runNotifications.enabled : true
            onSetRunNotifications: on => {
                if (frame.home.runNotifications)
                    frame.home.runNotifications.setEnabled(on)
            }
            onToggleCollapsed: frame.home.toggleSidebar()
            onAddProject: frame.openAddProject()
            onOpenSchedules: frame.openSchedules()
            onOpenMcpSettings: frame.openMcpSettings()
            onOpenUsage: frame.openUsage()
            onOpenLogs: frame.openLogs()
            onToggleDarkMode: frame.home.toggleDarkMode()
            onLogout: frame.home.session.logout()
            onSelectProject: id => frame.projects.select(id)
            onDeleteProject: id => frame.projects.deleteProject(id)
        }

        // The workspace is built from this file; the empty workspace and the
        // task screen are loaded by address, so that a start that shows
        // neither does not compile them (the task screen is a score of files).
        Loader {
            id: main
            objectName: "mainArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property string page: frame.projects.openedTaskId.length > 0
                                           ? "task" : (frame.projects.selectedId.length > 0 ? "workspace" : "empty")

            function show() {
                if (page === "workspace") {
                    source = ""
                    sourceComponent = workspace
                } else {
                    sourceComponent = undefined
                    if (page === "task")
                        setSource(Qt.resolvedUrl("../task/TaskDetailView.qml"), { screen: frame.projects.taskScreen })
                    else
                        setSource(Qt.resolvedUrl("EmptyWorkspace.qml"))
                }
            }

            onPageChanged: show()
            Component.onCompleted: show()
            onLoaded: {
                if (page === "empty")
                    item.addProject.connect(frame.openAddProject)
            }
        }
    }

    Connections {
        target: frame.projects
        function onProjectDeletionFinished(id: string) {
            sidebar.projectDeletionFinished(id)
        }
        function onTaskDeletionFinished(taskId: string) {
            if (main.item && main.item.taskDeletionFinished)
                main.item.taskDeletionFinished(taskId)
        }
    }

    Component {
        id: workspace
        ProjectWorkspace {
            projectTitle: frame.projects.selectedTitle
            projectPath: frame.projects.selectedPath
            tasks: frame.projects.tasks
            loadingTasks: frame.projects.loadingTasks
            creatingTask: frame.projects.creatingTask
            error: frame.home.error
            runningTaskIds: frame.projects.runningTaskIds
            waitingTaskIds: frame.projects.waitingTaskIds || []
            onCreateTask: (title, description) => frame.projects.createTask(title, description)
            onDeleteTask: taskId => frame.projects.deleteTask(taskId)
            onOpenTask: taskId => frame.projects.openTask(taskId)
        }
    }

    // The schedules: built while open, compiled when first opened.
    Loader {
        id: schedulesLoader
        onLoaded: item.open()

        Connections {
            target: schedulesLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                schedulesLoader.source = ""
            }
        }
    }

    // Built only while open, and loaded by address so that it is compiled
    // only then too: its folder picker brings in QtQuick.Dialogs, which the
    // frame's first frame does not need.
    Loader {
        id: addProjectLoader
        onLoaded: item.open()

        Connections {
            target: addProjectLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                addProjectLoader.source = ""
            }
        }
    }

    Connections {
        target: frame.home.mcpSettings ?? null
        function onReady() {
            frame.showMcpSettings()
        }
    }

    // The MCP settings: built while open, compiled when first opened.
    Loader {
        id: mcpSettingsLoader
        onLoaded: item.open()

        Connections {
            target: mcpSettingsLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                mcpSettingsLoader.source = ""
            }
        }
    }

    // The usage and the log dialogs: built while open, compiled when first opened.
    Loader {
        id: usageLoader
        onLoaded: item.open()

        Connections {
            target: usageLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                usageLoader.source = ""
            }
        }
    }

    Loader {
        id: logsLoader
        onLoaded: item.open()

        Connections {
            target: logsLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                logsLoader.source = ""
            }
        }
    }
}
