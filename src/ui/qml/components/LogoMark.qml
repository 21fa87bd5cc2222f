import QtQuick
import Orvane

// The logo image filling its box, clipped to rounded corners.
Item {
    id: mark

    property real radius: 8
    readonly property url source: Qt.resolvedUrl("../assets/orvane_logo.png")

    implicitWidth: 40
    implicitHeight: 40

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        Component.onCompleted: loadImage(mark.source)
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!isImageLoaded(mark.source))
                return
            const r = Math.max(0, Math.min(mark.radius, width / 2, height / 2))
            ctx.beginPath()
            ctx.moveTo(r, 0)
            ctx.arcTo(width, 0, width, height, r)
            ctx.arcTo(width, height, 0, height, r)
            ctx.arcTo(0, height, 0, 0, r)
            ctx.arcTo(0, 0, width, 0, r)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(mark.source, 0, 0, width, height)
        }
    }

    onRadiusChanged: canvas.requestPaint()
}
