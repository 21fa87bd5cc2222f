import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Orvane

// The selected project's tasks: counters, search, filters, sorts and the
// cards; creating, opening and deleting hand back to the home state. The
// search, filter and sort are this view's own and stay while it stays on
// screen, also when another project is selected. The parts shown only in
// some states (error, loaders, first task, no match) are built while shown.
// No "ComponentBehavior: Bound": Qt 6.4's Loader refuses bound components
// of a view that the window loaded by address.
Rectangle {
    id: workspace

    required property string projectTitle
    required property string projectPath
    // The project's TaskListModel.
    required property TaskListModel tasks
    required property bool loadingTasks
    required property bool creatingTask
    required property string error

    signal createTask(string title, string description)
    signal deleteTask(string taskId)
    signal openTask(string taskId)

    // Id of the task whose deletion is in flight; one at a time.
    property string deletingTaskId
    // Relative times are measured from here; it ticks so that they age.
    property date now: new Date()

    // A deletion has ended (done or failed): the cards become deletable again.
    function taskDeletionFinished(taskId: string) {
        if (deletingTaskId === taskId) {
            deletingTaskId = ""
        }
    }

    function showCreateTaskDialog() {
        if (!createDialog.item)
            createDialog.setSource(Qt.resolvedUrl("CreateTaskDialog.qml"), { objectName: "createTaskDialog" })
        createDialog.item.open()
    }

    function confirmDeleteTask(taskId: string, title: string) {
        if (deletingTaskId.length > 0) {
            return
        }
        if (!confirmDialog.item)
            confirmDialog.setSource(Qt.resolvedUrl("ConfirmDialog.qml"),
                                    { objectName: "confirmDeleteDialog", heading: "Удалить задачу?" })
        confirmDialog.taskId = taskId
        confirmDialog.item.body = "Задача «" + title + "» будет скрыта из проекта."
        confirmDialog.item.open()
    }

    function resetFilters() {
        searchField.text = ""
        taskFilter.resetFilters()
    }

    // The task screen replaces this view: leave the card's click handler first.
    function requestOpen(taskId: string) {
        workspace.openTask(taskId)
    }

    color: Theme.background

    TaskFilterModel {
        id: taskFilter
        sourceModel: workspace.tasks
        searchText: searchField.text
    }

    Timer {
        interval: 30000
        repeat: true
        running: true
        onTriggered: workspace.now = new Date()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar: the project and, while its list refreshes, a loader.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            color: Theme.surface

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 28
                anchors.rightMargin: 28
                spacing: 14

                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 12
                    color: Theme.accentSoft
                    Icon {
                        anchors.centerIn: parent
                        name: "folder"
                        size: 22
                        color: Theme.accent
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "projectTitle"
                        Layout.fillWidth: true
                        text: workspace.projectTitle
                        font: Theme.titleSmallFont
                        color: Theme.labelText
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Проект: " + text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: workspace.projectPath
                        font: Theme.bodySmallFont
                        color: Theme.textMuted
                        elide: Text.ElideMiddle
                    }
                }
                Loader {
                    active: workspace.loadingTasks
                    visible: active
                    sourceComponent: InlineLoader {
                        objectName: "refreshLoader"
                        label: "Обновляем задачи"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: label
                    }
                }
            }
        }

        // The task area, no wider than reads well.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 1120
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 22
            spacing: 16

            Loader {
                Layout.fillWidth: true
                active: workspace.error.length > 0
                visible: active
                sourceComponent: ErrorWidget {
                    objectName: "workspaceError"
                    message: workspace.error
                }
            }

            // Title row.
            RowLayout {
                Layout.fillWidth: true
                spacing: 14

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: "Задачи"
                        font.family: Theme.fontFamily
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        color: Theme.heading
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        Accessible.ignored: !visible
                    }
                    Text {
                        objectName: "subtitle"
                        Layout.fillWidth: true
                        text: taskFilter.running > 0
                              ? "Orvane работает над " + taskFilter.running + " задачами в этом проекте"
                              : "Бесконечный чат и локальные запуски проекта"
                        font: taskFilter.running > 0 ? Theme.labelFont : Theme.bodyFont
                        color: taskFilter.running > 0 ? Theme.accent : Theme.textMuted
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                    }
                }
                Rectangle {
                    Layout.preferredHeight: 30
                    Layout.preferredWidth: badgeText.implicitWidth + 22
                    radius: 15
                    color: Theme.surfaceMuted
                    border.color: Theme.border
                    border.width: 1
                    Text {
                        id: badgeText
                        objectName: "totalBadge"
                        anchors.centerIn: parent
                        text: taskFilter.total + " задач"
                        font: Theme.labelSmallFont
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                    }
                }
                PrimaryButton {
                    objectName: "createButton"
                    text: "Создать чат"
                    tooltip: Shortcuts.tooltip(text, Shortcuts.newChat)
                    iconName: "add"
                    busy: workspace.creatingTask
                    busyText: "Создаём..."
                    enabled: !workspace.creatingTask && !workspace.loadingTasks
                    onClicked: workspace.showCreateTaskDialog()
                }
            }

            ProjectTaskOverview {
                objectName: "overview"
                Layout.fillWidth: true
                total: taskFilter.total
                running: taskFilter.running
                done: taskFilter.done
                attention: taskFilter.attention
                chat: taskFilter.chat
            }

            // Search and sort.
            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                AppTextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    leftPadding: 42
                    rightPadding: clearButton.active ? 44 : 14
                    placeholderText: "Найти задачу, статус или описание"
                    Accessible.name: "Найти задачу, статус или описание"

                    Icon {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 20
                        color: Theme.textFaint
                    }
                    // Built while there is text to clear.
                    Loader {
                        id: clearButton
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        active: searchField.text.trim().length > 0
                        sourceComponent: IconButton {
                            objectName: "clearSearchButton"
                            width: 32
                            height: 32
                            iconName: "close"
                            iconSize: 18
                            tooltip: "Очистить поиск"
                            onClicked: {
                                searchField.text = ""
                                searchField.forceActiveFocus()
                            }
                        }
                    }
                }
                SortMenu {
                    objectName: "sortMenuButton"
                    sort: taskFilter.sort
                    onSortChosen: key => taskFilter.sort = key
                }
            }

            // Filter chips, scrolling sideways when the area is narrow.
            Flickable {
                Layout.fillWidth: true
                Layout.preferredHeight: chips.implicitHeight
                contentWidth: chips.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Row {
                    id: chips
                    spacing: 8

                    TaskFilterButton {
                        objectName: "filterAll"
                        label: "Все"
                        count: taskFilter.total
                        selected: taskFilter.filter === "all"
                        tint: Theme.accent
                        onClicked: taskFilter.filter = "all"
                    }
                    TaskFilterButton {
                        objectName: "filterRunning"
                        label: "В работе"
                        count: taskFilter.running
                        selected: taskFilter.filter === "running"
                        tint: Theme.accent
                        onClicked: taskFilter.filter = "running"
                    }
                    TaskFilterButton {
                        objectName: "filterAttention"
                        label: "Нужна помощь"
                        count: taskFilter.attention
                        selected: taskFilter.filter === "attention"
                        tint: Theme.danger
                        onClicked: taskFilter.filter = "attention"
                    }
                    TaskFilterButton {
                        objectName: "filterDone"
                        label: "Готово"
                        count: taskFilter.done
                        selected: taskFilter.filter === "done"
                        tint: Theme.success
                        onClicked: taskFilter.filter = "done"
                    }
                    TaskFilterButton {
                        objectName: "filterChat"
                        label: "Чат"
                        count: taskFilter.chat
                        selected: taskFilter.filter === "chat"
                        tint: Theme.planAccent
                        onClicked: taskFilter.filter = "chat"
                    }
                }
            }

            // The list area.
            Item {
                id: listArea
                Layout.fillWidth: true
                Layout.fillHeight: true

                readonly property bool noTasks: taskFilter.total === 0

                ListView {
                    id: taskList
                    objectName: "taskList"
                    anchors.fill: parent
                    visible: !listArea.noTasks && taskFilter.count > 0
                    clip: true
                    spacing: 10
                    bottomMargin: 24
                    model: taskFilter
                    // Cards are built as they scroll in, not ahead of the first frame.
                    cacheBuffer: 0
                    boundsBehavior: Flickable.StopAtBounds
                    Accessible.role: Accessible.List
                    Accessible.name: "Задачи"
                    T.ScrollBar.vertical: AppScrollBar {}

                    delegate: TaskCard {
                        width: ListView.view.width
                        required running
                        required waiting
                        deleting: workspace.deletingTaskId === taskId
                        canDelete: workspace.deletingTaskId.length === 0
                        now: workspace.now
                        onOpenRequested: Qt.callLater(workspace.requestOpen, taskId)
                        onDeleteRequested: workspace.confirmDeleteTask(taskId, title)
                    }
                }

                Loader {
                    anchors.centerIn: parent
                    active: listArea.noTasks && workspace.loadingTasks
                    sourceComponent: PageLoader {
                        objectName: "pageLoader"
                        label: "Загружаем задачи проекта..."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: label
                    }
                }

                Loader {
                    anchors.centerIn: parent
                    width: Math.min(480, parent.width)
                    active: listArea.noTasks && !workspace.loadingTasks
                    sourceComponent: firstTaskComponent
                }

                Loader {
                    anchors.centerIn: parent
                    width: Math.min(440, parent.width)
                    active: !listArea.noTasks && taskFilter.count === 0
                    sourceComponent: NoTasksMatch {
                        objectName: "noTasksMatch"
                        searchActive: searchField.text.trim().length > 0
                        onReset: workspace.resetFilters()
                    }
                }
            }
        }
    }

    Component {
        id: firstTaskComponent

        Rectangle {
            id: firstTaskCard
            objectName: "firstTaskCard"
            height: firstTaskLayout.implicitHeight + 56
            radius: 18
            color: Theme.surface
            border.color: Theme.border
            border.width: 1

            ColumnLayout {
                id: firstTaskLayout
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 32
                anchors.rightMargin: 32
                spacing: 10

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 16
                    color: Theme.accentSoft
                    Icon {
                        anchors.centerIn: parent
                        name: "chat_bubble_outline"
                        size: 28
                        color: Theme.accent
                    }
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "Создайте первую задачу"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: Theme.titleSmallFont
                    color: Theme.labelText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: "Откройте непрерывный рабочий чат с Orvane: сообщения могут читать проект, менять файлы и запускать проверки."
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.15
                    font: Theme.bodyFont
                    color: Theme.textMuted
                }
                PrimaryButton {
                    objectName: "firstTaskButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: "Создать чат"
                    tooltip: Shortcuts.tooltip(text, Shortcuts.newChat)
                    iconName: "add"
                    busy: workspace.creatingTask
                    busyText: "Создаём..."
                    enabled: !workspace.creatingTask
                    onClicked: workspace.showCreateTaskDialog()
                }
            }
        }

    }

    // The dialogs are built the first time they open, and loaded by address
    // so that they are compiled only then too: most starts open neither.
    Loader {
        id: createDialog

        Connections {
            target: createDialog.item
            function onSubmitted(title: string, description: string) {
                workspace.createTask(title, description)
            }
        }
    }

    Loader {
        id: confirmDialog

        // The task the open question is about.
        property string taskId

        Connections {
            target: confirmDialog.item
            function onConfirmed() {
                workspace.deletingTaskId = confirmDialog.taskId
                workspace.deleteTask(confirmDialog.taskId)
            }
        }
    }
}
