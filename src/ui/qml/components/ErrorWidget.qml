import QtQuick
import Orvane

// An error box: the message as selectable, wrapping text.
Rectangle {
    id: box

    property string message

    // Read out as an alert: a screen reader speaks it when it appears.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
    Accessible.ignored: !visible

    implicitWidth: 360
    implicitHeight: Math.max(icon.height, messageText.implicitHeight) + 24
    radius: 12
    color: Theme.dangerSoft
    border.color: Theme.dangerBorder
    border.width: 1

    // Error icon: a ring with an exclamation mark.
    Rectangle {
        id: icon
        x: 12
        y: 12
        width: 18
        height: 18
        radius: 9
        color: Theme.transparent
        border.color: Theme.danger
        border.width: 2

        Rectangle {
            x: (parent.width - width) / 2
            y: 4
            width: 2
            height: 6
            radius: 1
            color: Theme.danger
        }
        Rectangle {
            x: (parent.width - width) / 2
            y: 11.5
            width: 2
            height: 2
            radius: 1
            color: Theme.danger
        }
    }

    TextEdit {
        id: messageText
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        text: box.message
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: Theme.bodyFont
        color: Theme.danger
        selectionColor: Theme.alpha(Theme.danger, 0.25)
        selectedTextColor: Theme.danger
    }
}
