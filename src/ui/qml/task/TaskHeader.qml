import QtQuick
import QtQuick.Layouts
import Orvane

// The task screen's bar: the way back, the task's icon, title and status, and
// the stop and delete actions.
Rectangle {
    id: header

    required property string title
    // A TaskStatus value, and the status as the backend sent it (an unknown one is shown as it is).
    required property int status
    required property string statusText
    required property string taskMode
    required property bool chatTask
    required property bool running
    // The export button is shown.
    property bool canExport: false

    signal back
    signal exportRequested
    signal stop
    signal deleteRequested

    // A failed task is red in both themes (the dark theme's danger is rose).
    readonly property color statusColor: status === TaskStatus.Done ? Theme.success
                                       : status === TaskStatus.Failed ? Theme.failedStatus : Theme.accent
    readonly property string iconName: status === TaskStatus.Done ? "check_circle"
                                      : chatTask ? "all_inclusive" : "auto_awesome"

    implicitHeight: 72
    color: Theme.surface

    Shortcut {
        objectName: "stopShortcut"
        sequence: Shortcuts.stop
        enabled: header.running
        onActivated: header.stop()
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 22
        spacing: 12

        IconButton {
            objectName: "backButton"
            iconName: "arrow_back"
            tooltip: "Назад к проекту"
            onClicked: header.back()
        }

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 12
            color: Theme.alpha(header.statusColor, 0.12)

            Icon {
                objectName: "taskIcon"
                anchors.centerIn: parent
                name: header.iconName
                size: 22
                color: header.statusColor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "taskTitle"
                Layout.fillWidth: true
                text: header.title
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: Theme.titleSmallFont
                color: Theme.labelText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Pill {
                objectName: "statusPill"
                label: Format.taskStatusLabel(header.statusText, header.taskMode)
                tint: header.statusColor
                Accessible.role: Accessible.StaticText
                Accessible.name: label
            }
        }

        OutlineButton {
            objectName: "stopButton"
            visible: header.running
            text: "Стоп"
            tooltip: Shortcuts.tooltip(text, Shortcuts.stop)
            iconName: "stop_circle"
            tint: Theme.danger
            outline: Theme.alpha(Theme.danger, 0.45)
            hoverFill: Theme.dangerSoft
            Accessible.ignored: !visible
            onClicked: header.stop()
        }

        IconButton {
            objectName: "exportButton"
            visible: header.canExport
            iconName: "file_download"
            tooltip: "Экспорт в Markdown"
            Accessible.ignored: !visible
            onClicked: header.exportRequested()
        }

        IconButton {
            objectName: "deleteButton"
            iconName: "delete"
            iconColor: Theme.danger
            tooltip: "Удалить задачу"
            onClicked: header.deleteRequested()
        }
    }
}
