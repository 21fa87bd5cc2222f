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
    required property AppHome home

    readonly property var projects: home.projects
    readonly property bool compact: width < 1040
    readonly property alias sidebar: sidebar
    // The MCP settings dialog while it is open.
    readonly property var mcpSettingsDialog: dialogLoader.name === "mcpSettings" ? dialogLoader.item : null

    color: Theme.background

    function openAddProject() {
        dialogLoader.show("addProject", "AddProjectDialog.qml", { home: frame.home })
    }

    function openUsage() {
        dialogLoader.show("usage", "../settings/UsageDialog.qml", { usage: frame.home.usage })
    }

    function openLogs() {
        dialogLoader.show("logs", "../settings/LogViewerDialog.qml", {})
    }

    function openSchedules() {
        dialogLoader.show("schedules", "../settings/SchedulesDialog.qml", { schedules: frame.home.schedules })
    }

    // The marketplace is refreshed first; the dialog shows when the settings are ready.
    function openMcpSettings() {
        frame.home.mcpSettings.open()
    }

    function showMcpSettings() {
        dialogLoader.show("mcpSettings", "../settings/McpSettingsDialog.qml", { settings: frame.home.mcpSettings })
    }

    function openShortcuts() {
        dialogLoader.show("shortcuts", "ShortcutsDialog.qml", {})
    }

    // A new chat in the selected project through its workspace's dialog, as
    // its button opens it; an open task makes way for the project's tasks.
    function newChat() {
        if (frame.projects.selectedId.length === 0 || frame.projects.creatingTask)
            return
        if (main.page === "task")
            frame.projects.closeTask()
        if (main.page === "workspace" && main.item)
            main.item.showCreateTaskDialog()
    }

    FrameShortcuts {
        onNewChat: frame.newChat()
        onShowHelp: frame.openShortcuts()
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
            onCreateTask: (title, description) => frame.projects.createTask(title, description)
            onDeleteTask: taskId => frame.projects.deleteTask(taskId)
            onOpenTask: taskId => frame.projects.openTask(taskId)
        }
    }

    Connections {
        target: frame.home.mcpSettings ?? null
        function onReady() {
            frame.showMcpSettings()
        }
    }

    // The frame's dialogs, one at a time: each is built when it opens and
    // destroyed when it closes, and loaded by address so that it is compiled
    // only then too (the add-project dialog's folder picker brings in
    // QtQuick.Dialogs, which the first frame does not need).
    Loader {
        id: dialogLoader
        objectName: "dialogLoader"

        // Which dialog is loaded; empty while none is.
        property string name

        function show(dialogName: string, file: string, properties) {
            name = dialogName
            setSource(Qt.resolvedUrl(file), properties)
        }

        onLoaded: item.open()

        Connections {
            target: dialogLoader.item
            ignoreUnknownSignals: true
            function onClosed() {
                dialogLoader.name = ""
                dialogLoader.source = ""
            }
        }
    }
}
