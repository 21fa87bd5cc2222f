pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The task's waiting messages, oldest first, right-aligned like the user's
// own bubbles; nothing when none waits. Many of them scroll, so that the
// conversation above keeps its room.
Item {
    id: list

    // The task screen's state: queued, canSendQueued; editQueued(),
    // removeQueued(), sendQueued().
    required property TaskDetailViewState screen
    // Beyond this the bubbles scroll.
    property real maxHeight: 260

    implicitHeight: Math.min(column.implicitHeight, maxHeight)
    visible: repeater.count > 0
    Accessible.role: Accessible.List
    Accessible.name: "Сообщения в очереди"
    Accessible.ignored: !visible

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column
            objectName: "queuedColumn"
            width: flick.width
            spacing: 8

            Repeater {
                id: repeater
                model: list.screen.queued

                delegate: QueuedMessageBubble {
                    required property var model
                    objectName: "queuedBubble"
                    messageId: model.messageId
                    text: model.text
                    x: column.width - width
                    width: Math.min(implicitWidth, column.width)
                    canSend: list.screen.canSendQueued
                    onEdited: text => list.screen.editQueued(messageId, text)
                    onRemoved: list.screen.removeQueued(messageId)
                    onSendRequested: list.screen.sendQueued(messageId)
                }
            }
        }
    }
}
