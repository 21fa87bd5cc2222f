import QtQuick
import Orvane

// A circular progress indicator in the accent colour, drawn by us so that it
// follows the theme.
Item {
    id: spinner

    property color color: Theme.accent
    property real lineWidth: Math.max(2, width / 9)
    property bool running: visible

    implicitWidth: 28
    implicitHeight: implicitWidth

    Canvas {
        id: arc
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - spinner.lineWidth / 2
            ctx.lineWidth = spinner.lineWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = Theme.alpha(spinner.color, 0.18)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = spinner.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI)
            ctx.stroke()
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
    }

    onColorChanged: arc.requestPaint()
    onLineWidthChanged: arc.requestPaint()
}
