pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Orvane

// The left column of the signed-in window: brand, new project, the linked
// projects with a search, analytics and the profile menu. Expanded it is 304
// wide, folded to a rail 78; it owns no data and hands every action back.
Rectangle {
    id: sidebar

    required property string email
    // ProjectListModel: the linked projects, newest first.
    required property var projects
    required property string selectedId
    required property bool collapsed
    required property bool compact
    required property real balanceRub
    required property bool balanceLoading
    required property bool darkMode
    // Desktop notifications when a run ends (the profile menu's switch).
    property bool runNotifications: true

    signal toggleCollapsed()
    signal addProject()
    signal openUsage()
    signal openMcpSettings()
    signal openSchedules()
    signal openLogs()
    signal toggleDarkMode()
    signal setRunNotifications(bool on)
    signal logout()
    signal selectProject(string id)
    signal deleteProject(string id)

    // View state: the search outlives a switch of form; the row under the
    // pointer; the project whose deletion runs (local and server ids).
    property string searchText
    property string hoveredProjectId
    property string deletingProjectId
    property string deletingServerProjectId

    readonly property int projectCount: projects ? projects.count : 0
    readonly property bool searchShown: !collapsed && projectCount >= 5
    // A balance has been read for the session (AppHome.balance.known).
    property bool balanceKnown: true
    // Until a balance is known, or the first read has ended, it is "loading";
    // afterwards the amount stays through every later read, so the poll never
    // makes it blink.
    property bool balanceRead: !balanceLoading
    readonly property bool balancePending: !balanceKnown || (balanceLoading && !balanceRead)
    // The same red in both themes for an empty wallet.
    readonly property color balanceColor: !balancePending && balanceRub <= 0 ? Theme.lightPalette.danger
                                                                             : Theme.textMuted
    // The profile menu once it has been opened; null before.
    readonly property alias profileMenu: profileMenuLoader.item
    readonly property string balanceLabel: balancePending ? "Баланс загружается..." : Format.rubles(balanceRub)

    onBalanceLoadingChanged: {
        if (!balanceLoading)
            balanceRead = true
    }

    // The deletion asked for here has ended; the row's spinner goes.
    function projectDeletionFinished(id: string) {
        if (id === deletingProjectId) {
            deletingProjectId = ""
            deletingServerProjectId = ""
        }
    }

    function clearSearch() {
        searchText = ""
        searchField.text = ""
    }

    function openProfileMenu() {
        if (!profileMenuLoader.item)
            profileMenuLoader.setSource(Qt.resolvedUrl("ProfileMenu.qml"))
        const menu = profileMenuLoader.item
        menu.popup(profileAnchor, 0, -menu.implicitHeight - 6)
    }

    function confirmDeleteProject(id: string, serverProjectId: string, title: string) {
        if (!confirm.item)
            confirm.setSource(Qt.resolvedUrl("ConfirmDialog.qml"), { heading: "Удалить проект?" })
        confirm.projectId = id
        confirm.serverProjectId = serverProjectId
        confirm.item.body = "Проект «" + title + "» будет скрыт. Администратор сможет восстановить его позже."
        confirm.item.open()
    }

    implicitWidth: collapsed ? 78 : 304
    Behavior on implicitWidth {
        NumberAnimation {
            duration: 180
            easing.type: Easing.OutCubic
        }
    }
    color: Theme.sidebarBackground
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Боковое меню"

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    ProjectFilterModel {
        id: matching
        sourceModel: sidebar.projects
        searchText: sidebar.searchText
    }

    // The question before a project is removed and the profile menu are
    // built the first time they open, and loaded by address so that they are
    // compiled only then too.
    Loader {
        id: confirm

        // The project the open question is about.
        property string projectId
        property string serverProjectId

        Connections {
            target: confirm.item
            function onConfirmed() {
                sidebar.deletingProjectId = confirm.projectId
                sidebar.deletingServerProjectId = confirm.serverProjectId
                sidebar.deleteProject(confirm.projectId)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 18
        anchors.bottomMargin: 16
        anchors.leftMargin: sidebar.collapsed ? 16 : 18
        anchors.rightMargin: sidebar.collapsed ? 17 : 18
        spacing: 12

        // Header, expanded: logo, name and the fold button.
        RowLayout {
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            spacing: 12
            LogoMark {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                radius: 11
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: "Orvane"
                    font: Theme.titleSmallFont
                    color: Theme.labelText
                }
                Text {
                    text: "AI-среда"
                    font: Theme.bodySmallFont
                    color: Theme.textMuted
                }
            }
            IconButton {
                iconName: "chevron_left"
                tooltip: "Свернуть меню"
                onClicked: sidebar.toggleCollapsed()
            }
        }

        // Header, folded: the logo unfolds the menu unless the window is too narrow.
        T.AbstractButton {
            id: railLogo
            visible: sidebar.collapsed
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 44
            implicitHeight: 44
            hoverEnabled: true
            readonly property string tip: sidebar.compact ? "Меню свернуто для узкого окна" : "Развернуть меню"
            Accessible.role: Accessible.Button
            Accessible.name: tip
            Accessible.onPressAction: railLogo.clicked()
            T.ToolTip.visible: hovered
            T.ToolTip.text: tip
            T.ToolTip.delay: 400
            onClicked: if (!sidebar.compact) sidebar.toggleCollapsed()
            contentItem: LogoMark {
                radius: 12
            }
            background: null
            HoverHandler {
                cursorShape: sidebar.compact ? Qt.ArrowCursor : Qt.PointingHandCursor
            }
        }
        IconButton {
            visible: sidebar.collapsed && !sidebar.compact
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 44
            implicitHeight: 36
            iconName: "menu_open"
            tooltip: "Развернуть меню"
            onClicked: sidebar.toggleCollapsed()
        }

        PrimaryButton {
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            Layout.topMargin: 6
            iconName: "add"
            text: "Новый проект"
            onClicked: sidebar.addProject()
        }
        RailButton {
            visible: sidebar.collapsed
            Layout.alignment: Qt.AlignHCenter
            iconName: "add"
            tooltip: "Новый проект"
            onClicked: sidebar.addProject()
        }

        RowLayout {
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            Text {
                text: "Проекты"
                font: Theme.labelSmallFont
                color: Theme.textMuted
            }
            Rectangle {
                implicitWidth: Math.max(22, countText.implicitWidth + 12)
                implicitHeight: 20
                radius: 10
                color: Theme.surfaceMuted
                border.color: Theme.border
                border.width: 1
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: sidebar.projectCount
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.textMuted
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: "Проектов: " + sidebar.projectCount
            }
            Item {
                Layout.fillWidth: true
            }
        }

        AppTextField {
            id: searchField
            visible: sidebar.searchShown
            Layout.fillWidth: true
            implicitHeight: 38
            leftPadding: 36
            rightPadding: clearSearch.visible ? 36 : 12
            placeholderText: "Найти проект"
            Accessible.name: "Найти проект"
            text: sidebar.searchText
            onTextChanged: sidebar.searchText = text
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 18
                color: Theme.textFaint
            }
            IconButton {
                id: clearSearch
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 30
                implicitHeight: 30
                visible: searchField.text.trim().length > 0
                iconName: "close"
                iconSize: 16
                tooltip: "Очистить"
                onClicked: sidebar.clearSearch()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The empty states are built (and compiled) only while shown.
            Loader {
                anchors.centerIn: parent
                active: sidebar.projectCount === 0
                source: "SidebarNoProjects.qml"
            }
            Loader {
                id: emptySearch
                anchors.centerIn: parent
                active: sidebar.projectCount > 0 && matching.count === 0
                source: "SidebarEmptySearch.qml"
            }
            Connections {
                target: emptySearch.item
                function onReset() {
                    sidebar.clearSearch()
                }
            }

            ListView {
                id: projectList
                anchors.fill: parent
                visible: matching.count > 0
                clip: true
                spacing: sidebar.collapsed ? 8 : 4
                boundsBehavior: Flickable.StopAtBounds
                // Rows beyond the visible ones are built after the first frame.
                cacheBuffer: 0
                model: matching
                Accessible.role: Accessible.List
                Accessible.name: "Проекты"

                // One form at a time: the rows of the folded rail are built
                // only when the sidebar folds.
                delegate: sidebar.collapsed ? railEntry : rowEntry

                Component {
                    id: rowEntry
                    ProjectRow {
                        id: row
                        required property string projectId
                        required property string serverProjectId
                        required property string initial
                        required title
                        required path
                        required selected
                        required running

                        width: ListView.view.width
                        deleting: sidebar.deletingServerProjectId.length > 0
                                  && serverProjectId === sidebar.deletingServerProjectId
                        hovered: sidebar.hoveredProjectId === projectId
                        onActivated: sidebar.selectProject(projectId)
                        onHoverChanged: inside => {
                            if (inside)
                                sidebar.hoveredProjectId = row.projectId
                            else if (sidebar.hoveredProjectId === row.projectId)
                                sidebar.hoveredProjectId = ""
                        }
                        onDeleteRequested: sidebar.confirmDeleteProject(projectId, serverProjectId, title)
                    }
                }

                Component {
                    id: railEntry
                    Item {
                        id: entry
                        required property string projectId
                        required property string title
                        required property string serverProjectId
                        required property string initial
                        required property bool selected
                        required property bool running

                        width: ListView.view.width
                        implicitHeight: 46

                        RailButton {
                            anchors.horizontalCenter: parent.horizontalCenter
                            iconName: "folder"
                            label: entry.title
                            initial: entry.initial
                            selected: entry.selected
                            busy: sidebar.deletingServerProjectId.length > 0
                                  && entry.serverProjectId === sidebar.deletingServerProjectId
                            running: entry.running
                            onClicked: sidebar.selectProject(entry.projectId)
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        OutlineButton {
            visible: !sidebar.collapsed
            Layout.fillWidth: true
            iconName: "insights"
            text: "Аналитика"
            onClicked: sidebar.openUsage()
        }
        RailButton {
            visible: sidebar.collapsed
            Layout.alignment: Qt.AlignHCenter
            iconName: "insights"
            tooltip: "Аналитика"
            onClicked: sidebar.openUsage()
        }

        // The profile anchor: a card when expanded, a rail button when folded.
        T.AbstractButton {
            id: profileAnchor
            Layout.fillWidth: !sidebar.collapsed
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: sidebar.collapsed ? 46 : 200
            implicitHeight: sidebar.collapsed ? 46 : 60
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Профиль"
            Accessible.description: sidebar.email
            Accessible.onPressAction: profileAnchor.clicked()
            T.ToolTip.visible: hovered
            T.ToolTip.text: sidebar.collapsed ? sidebar.email : "Профиль"
            T.ToolTip.delay: 400
            onClicked: sidebar.openProfileMenu()

            background: Rectangle {
                radius: 14
                color: profileAnchor.hovered ? Theme.accentSoft : Theme.profileSurface
                border.color: profileAnchor.visualFocus ? Theme.accent : Theme.border
                border.width: 1
            }
            contentItem: Item {
                Icon {
                    visible: sidebar.collapsed
                    anchors.centerIn: parent
                    name: "person"
                    size: 22
                    color: Theme.textMuted
                }
                RowLayout {
                    visible: !sidebar.collapsed
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 10
                    spacing: 10
                    Rectangle {
                        implicitWidth: 34
                        implicitHeight: 34
                        radius: 17
                        color: Theme.accentSoft
                        Icon {
                            anchors.centerIn: parent
                            name: "person"
                            size: 20
                            color: Theme.accent
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: sidebar.email
                            elide: Text.ElideRight
                            font: Theme.labelSmallFont
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: sidebar.balanceLabel
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: sidebar.balanceColor
                        }
                    }
                    Icon {
                        name: "keyboard_arrow_up"
                        size: 20
                        color: Theme.textFaint
                    }
                }
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Loader {
        id: profileMenuLoader

        Connections {
            target: profileMenuLoader.item
            function onOpenMcpSettings() {
                sidebar.openMcpSettings()
            }
            function onOpenSchedules() {
                sidebar.openSchedules()
            }
            function onToggleDarkMode() {
                sidebar.toggleDarkMode()
            }
            function onSetRunNotifications(on: bool) {
                sidebar.setRunNotifications(on)
            }
            function onOpenLogs() {
                sidebar.openLogs()
            }
            function onLogout() {
                sidebar.logout()
            }
            function onAboutToShow() {
                // The texts are those of the moment the menu opens.
                const menu = profileMenuLoader.item
                menu.balanceText = sidebar.balancePending ? "Баланс загружается..."
                                                          : "Баланс: " + Format.rubles(sidebar.balanceRub)
                menu.dark = sidebar.darkMode
            }
        }
        // The switch shows the saved choice also after it flips with the menu open.
        Binding {
            target: profileMenuLoader.item
            when: profileMenuLoader.item !== null
            property: "runNotifications"
            value: sidebar.runNotifications
        }
    }
}
