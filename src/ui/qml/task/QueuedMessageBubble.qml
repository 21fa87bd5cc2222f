pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// One message that waits for the run to end: its text under "В очереди",
// and "Изменить" (in place), "Убрать", and "Отправить" once no run goes on.
Rectangle {
    id: bubble

    required property string messageId
    required property string text
    // No run goes on: the message may go by hand.
    property bool canSend: false
    // True while the text is being edited.
    property bool editing: false

    signal edited(string text)
    signal removed()
    signal sendRequested()

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 20
    radius: 14
    color: Theme.surfaceMuted
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: "В очереди: " + bubble.text

    function startEdit() {
        editor.text = bubble.text
        bubble.editing = true
        editor.forceActiveFocus()
        editor.cursorPosition = editor.length
    }

    function finishEdit() {
        bubble.editing = false
        bubble.edited(editor.text)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Icon {
                name: "schedule"
                size: 16
                color: Theme.textMuted
            }
            Label {
                objectName: "queuedLabel"
                text: "В очереди"
                font: Theme.labelSmallFont
                color: Theme.textMuted
            }
            Item {
                Layout.fillWidth: true
            }
        }

        TextEdit {
            id: shown
            objectName: "queuedText"
            Layout.fillWidth: true
            visible: !bubble.editing
            text: bubble.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodyFont
            color: Theme.text
            selectionColor: Theme.alpha(Theme.accent, 0.3)
            selectedTextColor: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: bubble.text
        }

        TextArea {
            id: editor
            objectName: "queuedEditor"
            Layout.fillWidth: true
            visible: bubble.editing
            wrapMode: TextArea.Wrap
            font: Theme.bodyFont
            color: Theme.text
            selectionColor: Theme.alpha(Theme.accent, 0.3)
            selectedTextColor: Theme.text
            background: Rectangle {
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: editor.activeFocus ? Theme.accent : Theme.border
            }
            Accessible.name: "Текст в очереди"
            Keys.onPressed: event => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                        && (event.modifiers & Qt.ControlModifier)) {
                    event.accepted = true
                    bubble.finishEdit()
                } else if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    bubble.editing = false
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            OutlineButton {
                objectName: "queuedSave"
                visible: bubble.editing
                implicitHeight: 30
                text: "Сохранить"
                onClicked: bubble.finishEdit()
            }
            OutlineButton {
                objectName: "queuedCancelEdit"
                visible: bubble.editing
                implicitHeight: 30
                text: "Отмена"
                onClicked: bubble.editing = false
            }
            OutlineButton {
                objectName: "queuedSend"
                visible: !bubble.editing && bubble.canSend
                implicitHeight: 30
                iconName: "send"
                text: "Отправить"
                tint: Theme.accent
                onClicked: bubble.sendRequested()
            }
            OutlineButton {
                objectName: "queuedEdit"
                visible: !bubble.editing
                implicitHeight: 30
                iconName: "edit"
                text: "Изменить"
                onClicked: bubble.startEdit()
            }
            OutlineButton {
                objectName: "queuedRemove"
                visible: !bubble.editing
                implicitHeight: 30
                iconName: "close"
                text: "Убрать"
                tint: Theme.danger
                outline: Theme.dangerBorder
                hoverFill: Theme.dangerSoft
                onClicked: bubble.removed()
            }
        }
    }
}
