import QtQuick
import QtQuick.Templates as T
import Orvane

// One task of the workspace list: its state badge, title, time, status and
// mode chips, description, and a delete button. A click opens the task.
T.AbstractButton {
    id: card

    // Roles of TaskListModel.
    required property string taskId
    required property string title
    required property string description
    required property int status
    required property string taskMode
    required property date updatedAt

    // A local agent works on it now.
    property bool running
    // Its run waits for another run in its folder to end.
    property bool waiting
    // Its deletion is in flight: neither openable nor deletable.
    property bool deleting
    // No other deletion is in flight in the workspace.
    property bool canDelete: true
    // The moment relative times are measured from.
    property date now: new Date()

    signal openRequested()
    signal deleteRequested()

    readonly property bool busyShown: !waiting
                                      && (running || status === TaskStatus.Development || status === TaskStatus.Testing)
    readonly property bool chatMode: taskMode === "chat"
    readonly property var look: waiting
        ? { icon: "schedule", tint: Theme.accent, label: "Ждёт окончания другого запуска в этой папке" }
        : busyShown ? { icon: "sync", tint: Theme.accent, label: "AI работает" }
        : status === TaskStatus.Done ? { icon: "check_circle", tint: Theme.success, label: "Готово" }
        : status === TaskStatus.Failed ? { icon: "error_outline", tint: Theme.danger, label: "Нужна помощь" }
        : status === TaskStatus.Planning ? { icon: "assignment", tint: Theme.planAccent, label: "План на согласовании" }
        : chatMode ? { icon: "all_inclusive", tint: Theme.accent, label: "Бесконечный чат" }
        : { icon: "chat_bubble_outline", tint: Theme.accent, label: "Чат с AI" }

    implicitHeight: 84
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Задача: " + title
    Accessible.description: look.label
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: card.open()
    Keys.onReturnPressed: card.open()
    Keys.onEnterPressed: card.open()
    onClicked: card.open()

    function open() {
        if (!card.deleting) {
            card.openRequested()
        }
    }

    background: Rectangle {
        radius: 16
        color: card.hovered && !card.deleting ? Theme.alpha(Theme.accentSoft, 0.7) : Theme.surface
        border.width: card.visualFocus ? 1.5 : 1
        border.color: card.visualFocus ? Theme.accent
                                       : (card.hovered && !card.deleting ? Theme.alpha(Theme.accent, 0.35) : Theme.border)
        Behavior on color {
            ColorAnimation { duration: 120 }
        }
    }

    // Anchored, not laid out: a list builds many cards.
    contentItem: Item {
        Rectangle {
            id: badge
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            radius: 12
            color: Theme.alpha(card.look.tint, 0.12)

            // Built while shown.
            Loader {
                anchors.centerIn: parent
                active: card.deleting || card.busyShown
                sourceComponent: Spinner {
                    objectName: "cardSpinner"
                    width: 20
                    height: 20
                    color: card.deleting ? Theme.textMuted : Theme.accent
                }
            }
            Icon {
                objectName: "cardIcon"
                anchors.centerIn: parent
                visible: !card.deleting && !card.busyShown
                name: card.look.icon
                size: 22
                color: card.look.tint
            }
        }

        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 22
            color: Theme.textFaint
        }

        IconButton {
            id: deleteButton
            objectName: "deleteButton"
            anchors.right: chevron.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            iconName: "delete_outline"
            tooltip: "Удалить задачу"
            iconColor: hovered ? Theme.danger : Theme.textMuted
            busy: card.deleting
            enabled: card.canDelete && !card.deleting
            onClicked: card.deleteRequested()
        }

        // The title row above the chips row, centred between the badge and
        // the delete button.
        Item {
            id: middle
            anchors.left: badge.right
            anchors.leftMargin: 14
            anchors.right: deleteButton.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            height: titleText.height + 7 + statusChip.height

            Text {
                id: titleText
                anchors.left: parent.left
                anchors.right: timeText.left
                anchors.rightMargin: 12
                anchors.top: parent.top
                text: card.title
                font: Theme.labelFont
                color: Theme.labelText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: timeText
                objectName: "cardTime"
                anchors.right: parent.right
                anchors.verticalCenter: titleText.verticalCenter
                text: Format.relativeTime(card.updatedAt, card.now)
                // Times are compared at a glance: figures of equal width.
                font.family: Theme.monoFontFamily
                font.pixelSize: 12
                color: Theme.textFaint
            }

            StatusChip {
                id: statusChip
                objectName: "statusChip"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                // Gives way first to the mode chip, down to 90 pixels.
                width: Math.min(implicitWidth,
                                Math.max(Math.min(implicitWidth, 90), middle.width - modeChip.width - 8))
                label: card.look.label
                tint: card.look.tint
                iconName: card.look.icon
            }
            StatusChip {
                id: modeChip
                objectName: "modeChip"
                anchors.left: statusChip.right
                anchors.leftMargin: 8
                anchors.verticalCenter: statusChip.verticalCenter
                label: card.chatMode ? "чат" : "план"
                tint: card.chatMode ? Theme.accent : Theme.planAccent
                iconName: card.chatMode ? "all_inclusive" : "route"
            }
            Text {
                anchors.left: modeChip.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: statusChip.verticalCenter
                visible: card.description.length > 0 && width > 0
                text: card.description
                font: Theme.bodySmallFont
                color: Theme.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    HoverHandler {
        cursorShape: card.deleting ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
}
