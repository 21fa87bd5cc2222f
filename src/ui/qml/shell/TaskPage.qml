import QtQuick
import QtQuick.Layouts
import Orvane

// The open task: its header with the way back to the project's list.
Rectangle {
    id: page

    // The Projects controller holding the open task.
    required property var projects

    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            IconButton {
                iconName: "arrow_back"
                tooltip: "Назад к задачам"
                onClicked: page.projects.closeTask()
            }
            Text {
                Layout.fillWidth: true
                text: page.projects.openedTaskTitle
                elide: Text.ElideRight
                font: Theme.titleFont
                color: Theme.headingText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
