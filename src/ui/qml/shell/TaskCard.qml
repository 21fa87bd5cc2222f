pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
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
    required property var updatedAt

    // A local agent works on it now.
    property bool running
    // Its deletion is in flight: neither openable nor deletable.
    property bool deleting
    // No other deletion is in flight in the workspace.
    property bool canDelete: true
    // The moment relative times are measured from.
    property date now: new Date()

    signal openRequested()
    signal deleteRequested()

    readonly property bool busyShown: running || status === TaskStatus.Development || status === TaskStatus.Testing
    readonly property bool chatMode: taskMode === "chat"
    readonly property var look: busyShown ? { icon: "sync", tint: Theme.accent, label: "AI работает" }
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

    contentItem: RowLayout {
        spacing: 14

        Rectangle {
            Layout.leftMargin: 16
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 12
            color: Theme.alpha(card.look.tint, 0.12)

            Spinner {
                objectName: "cardSpinner"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: card.deleting || card.busyShown
                color: card.deleting ? Theme.textMuted : Theme.accent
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

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 7

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    text: card.title
                    font: Theme.labelFont
                    color: Theme.labelText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "cardTime"
                    text: Format.relativeTime(card.updatedAt, card.now)
                    // Times are compared at a glance: figures of equal width.
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 12
                    color: Theme.textFaint
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                StatusChip {
                    objectName: "statusChip"
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, 90)
                    Layout.fillWidth: true
                    label: card.look.label
                    tint: card.look.tint
                    iconName: card.look.icon
                }
                StatusChip {
                    objectName: "modeChip"
                    label: card.chatMode ? "чат" : "план"
                    tint: card.chatMode ? Theme.accent : Theme.planAccent
                    iconName: card.chatMode ? "all_inclusive" : "route"
                }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    visible: card.description.length > 0
                    text: card.description
                    font: Theme.bodySmallFont
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item {
                    Layout.fillWidth: true
                    visible: card.description.length === 0
                }
            }
        }

        IconButton {
            objectName: "deleteButton"
            iconName: "delete_outline"
            tooltip: "Удалить задачу"
            iconColor: hovered ? Theme.danger : Theme.textMuted
            busy: card.deleting
            enabled: card.canDelete && !card.deleting
            onClicked: card.deleteRequested()
        }

        Icon {
            Layout.rightMargin: 14
            name: "chevron_right"
            size: 22
            color: Theme.textFaint
        }
    }

    HoverHandler {
        cursorShape: card.deleting ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
}
