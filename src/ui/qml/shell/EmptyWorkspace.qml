import QtQuick
import QtQuick.Layouts
import Orvane

// The main area while no project is selected: an invitation to link a folder.
Rectangle {
    id: workspace

    signal addProject()

    color: Theme.background

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 48)
        height: layout.implicitHeight + 64
        radius: 20
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        ColumnLayout {
            id: layout
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 36
            anchors.rightMargin: 36
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                radius: 18
                color: Theme.accentSoft

                Icon {
                    anchors.centerIn: parent
                    name: "folder_open"
                    size: 32
                    color: Theme.accent
                }
            }
            Text {
                objectName: "emptyTitle"
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: "Подключите локальный проект"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: Theme.titleFont
                color: Theme.headingText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "Orvane создаст рабочее пространство для задач, чата и локальных запусков."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.15
                font: Theme.bodyFont
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PrimaryButton {
                objectName: "chooseFolderButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                text: "Выбрать папку"
                iconName: "add"
                onClicked: workspace.addProject()
            }
        }
    }
}
