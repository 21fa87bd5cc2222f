pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// The task's waiting messages, oldest first, right-aligned like the user's
// own bubbles; nothing when none waits.
Column {
    id: list

    // The task screen's state: queued, canSendQueued; editQueued(),
    // removeQueued(), sendQueued().
    required property TaskDetailViewState screen

    spacing: 8
    visible: repeater.count > 0
    Accessible.role: Accessible.List
    Accessible.name: "Сообщения в очереди"
    Accessible.ignored: !visible

    Repeater {
        id: repeater
        model: list.screen.queued

        delegate: QueuedMessageBubble {
            required property var model
            objectName: "queuedBubble"
            messageId: model.messageId
            text: model.text
            x: list.width - width
            width: Math.min(implicitWidth, list.width)
            canSend: list.screen.canSendQueued
            onEdited: text => list.screen.editQueued(messageId, text)
            onRemoved: list.screen.removeQueued(messageId)
            onSendRequested: list.screen.sendQueued(messageId)
        }
    }
}
