pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane

// The signed-in frame: the sidebar column and the work area. Both are filled
// in by their own screens; this frame only places them.
Rectangle {
    id: frame

    property string email
    // The linked projects, newest first: a ProjectListModel (roles projectId,
    // title, selected).
    property var projects
    property string selectedTitle
    property string error
    property bool darkMode: Theme.dark

    signal toggleDarkMode()
    signal projectSelected(string id)
    signal signOut()

    color: Theme.background

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sidebar"
            Layout.preferredWidth: 304
            Layout.fillHeight: true
            color: Theme.sidebarBackground

            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.border
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 14

                RowLayout {
                    spacing: 10
                    LogoMark {
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        radius: 9
                    }
                    Text {
                        text: "Orvane"
                        font: Theme.titleSmallFont
                        color: Theme.labelText
                    }
                }

                Text {
                    Layout.topMargin: 8
                    text: "Проекты"
                    font: Theme.labelSmallFont
                    color: Theme.textFaint
                }

                ListView {
                    id: projectList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
                    model: frame.projects
                    Accessible.role: Accessible.List
                    Accessible.name: "Проекты"

                    delegate: Rectangle {
                        id: row
                        required property string projectId
                        required property string title
                        required property bool selected

                        width: ListView.view.width
                        height: 40
                        radius: 10
                        color: selected ? Theme.accentSoft : Theme.transparent

                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            verticalAlignment: Text.AlignVCenter
                            text: row.title
                            elide: Text.ElideRight
                            font: Theme.labelFont
                            color: row.selected ? Theme.accent : Theme.textSecondary
                        }

                        Accessible.role: Accessible.ListItem
                        Accessible.name: "Проект " + row.title
                        Accessible.selected: row.selected
                        Accessible.onPressAction: frame.projectSelected(row.projectId)

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: frame.projectSelected(row.projectId)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: profile.implicitHeight + 24
                    radius: 14
                    color: Theme.profileSurface
                    border.color: Theme.border
                    border.width: 1

                    ColumnLayout {
                        id: profile
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8

                        Text {
                            Layout.fillWidth: true
                            text: frame.email
                            elide: Text.ElideRight
                            font: Theme.bodySmallFont
                            color: Theme.textMuted
                        }
                        RowLayout {
                            spacing: 8
                            OutlineButton {
                                objectName: "themeToggle"
                                Layout.fillWidth: true
                                text: frame.darkMode ? "Светлая тема" : "Тёмная тема"
                                onClicked: frame.toggleDarkMode()
                            }
                            OutlineButton {
                                objectName: "signOutButton"
                                Layout.fillWidth: true
                                text: "Выйти"
                                onClicked: frame.signOut()
                            }
                        }
                    }
                }
            }
        }

        Item {
            objectName: "workArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 32
                spacing: 14

                Text {
                    text: "Задачи"
                    font: Theme.headlineFont
                    color: Theme.heading
                }
                Text {
                    text: frame.selectedTitle
                    visible: text.length > 0
                    font: Theme.bodyFont
                    color: Theme.textMuted
                }
                ErrorWidget {
                    Layout.fillWidth: true
                    visible: frame.error.length > 0
                    message: frame.error
                }
                Item {
                    Layout.fillHeight: true
                }
            }
        }
    }
}
