import QtQuick
import Orvane

// The notice box: the error box's shape in the accent colours, with an
// envelope-with-check icon.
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
    color: Theme.accentSoft
    border.color: Theme.alpha(Theme.accent, 0.28)
    border.width: 1

    Canvas {
        id: icon
        x: 12
        y: 12
        width: 20
        height: 18
        antialiasing: true
        property color stroke: Theme.accent
        onStrokeChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = stroke
            ctx.lineWidth = 1.6
            ctx.lineJoin = "round"
            ctx.lineCap = "round"
            // envelope
            ctx.beginPath()
            ctx.rect(1, 2, 14, 10)
            ctx.moveTo(1, 2)
            ctx.lineTo(8, 8)
            ctx.lineTo(15, 2)
            ctx.stroke()
            // check mark
            ctx.beginPath()
            ctx.moveTo(12, 13.5)
            ctx.lineTo(14.5, 16)
            ctx.lineTo(19, 11)
            ctx.stroke()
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
        color: Theme.text
        selectionColor: Theme.alpha(Theme.accent, 0.25)
        selectedTextColor: Theme.text
    }
}
