import QtQuick
import Orvane

// The band under a task's header: where the task stands in one line, and the
// message and run metrics.
Rectangle {
    id: strip

    required property FocusStripModel focusState

    readonly property color tone: Theme[focusState.tone] !== undefined ? Theme[focusState.tone] : Theme.accent

    implicitHeight: 64
    radius: 12
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    Accessible.role: Accessible.StaticText
    Accessible.name: focusState.title + ". " + focusState.line

    Rectangle {
        id: badge
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 9
        color: Theme.alpha(strip.tone, 0.14)

        TaskIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: strip.focusState.active ? "sync" : strip.focusState.icon
            color: strip.tone
        }
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: metrics.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: "stripTitle"
            width: parent.width
            text: strip.focusState.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.labelFont
            color: Theme.text
        }
        Text {
            objectName: "stripLine"
            width: parent.width
            text: strip.focusState.line
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }
    }

    Row {
        id: metrics
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        FocusMetric {
            objectName: "messageMetric"
            iconName: "chat"
            value: String(strip.focusState.messageCount)
            caption: "сообщ."
            tint: Theme.planAccent
        }
        FocusMetric {
            objectName: "runMetric"
            iconName: "terminal"
            value: strip.focusState.runMetric
            caption: "запуск"
            tint: strip.focusState.active ? Theme.accent : Theme.textMuted
        }
    }
}
