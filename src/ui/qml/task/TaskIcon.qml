import QtQuick
import Orvane

// The small line icons of the task screen, drawn in one colour so that they
// follow the theme: "error", "play", "edit", "check", "terminal", "sync",
// "checkCircle", "assignment", "infinity", "forum", "chat", "chevronDown",
// "chevronUp", "circle" (a full, still disc).
Item {
    id: icon

    property string name: "terminal"
    property color color: Theme.textMuted

    implicitWidth: 18
    implicitHeight: 18

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height) / 24
            ctx.save()
            ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
            ctx.scale(s, s)
            ctx.strokeStyle = icon.color
            ctx.fillStyle = icon.color
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            const ring = function () {
                ctx.beginPath()
                ctx.arc(12, 12, 9, 0, 2 * Math.PI)
                ctx.stroke()
            }
            switch (icon.name) {
            case "error":
                ring()
                ctx.beginPath(); ctx.moveTo(12, 7.5); ctx.lineTo(12, 13); ctx.stroke()
                ctx.beginPath(); ctx.arc(12, 16.5, 1.2, 0, 2 * Math.PI); ctx.fill()
                break
            case "play":
                ring()
                ctx.beginPath(); ctx.moveTo(10, 8.5); ctx.lineTo(15.5, 12); ctx.lineTo(10, 15.5); ctx.closePath()
                ctx.fill()
                break
            case "edit":
                ctx.beginPath(); ctx.moveTo(4, 7); ctx.lineTo(14, 7); ctx.moveTo(4, 11); ctx.lineTo(12, 11)
                ctx.moveTo(4, 15); ctx.lineTo(8, 15); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(11, 20); ctx.lineTo(11.5, 17.5); ctx.lineTo(18.5, 10.5)
                ctx.lineTo(20.5, 12.5); ctx.lineTo(13.5, 19.5); ctx.closePath(); ctx.stroke()
                break
            case "check":
                ctx.beginPath(); ctx.moveTo(4, 7); ctx.lineTo(12, 7); ctx.moveTo(4, 12); ctx.lineTo(10, 12)
                ctx.moveTo(4, 17); ctx.lineTo(9, 17); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(13, 15); ctx.lineTo(15.5, 17.5); ctx.lineTo(20.5, 11.5); ctx.stroke()
                break
            case "terminal":
                ctx.beginPath(); ctx.moveTo(5, 6); ctx.lineTo(19, 6); ctx.quadraticCurveTo(21, 6, 21, 8)
                ctx.lineTo(21, 17); ctx.quadraticCurveTo(21, 19, 19, 19); ctx.lineTo(5, 19)
                ctx.quadraticCurveTo(3, 19, 3, 17); ctx.lineTo(3, 8); ctx.quadraticCurveTo(3, 6, 5, 6); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(7, 10); ctx.lineTo(10, 12.5); ctx.lineTo(7, 15); ctx.moveTo(12, 15)
                ctx.lineTo(16, 15); ctx.stroke()
                break
            case "sync":
                ctx.beginPath(); ctx.arc(12, 12, 7.5, Math.PI * 1.1, Math.PI * 1.85); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(18.6, 5.2); ctx.lineTo(18.9, 8.9); ctx.lineTo(15.2, 8.9); ctx.stroke()
                ctx.beginPath(); ctx.arc(12, 12, 7.5, Math.PI * 0.1, Math.PI * 0.85); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(5.4, 18.8); ctx.lineTo(5.1, 15.1); ctx.lineTo(8.8, 15.1); ctx.stroke()
                break
            case "checkCircle":
                ring()
                ctx.beginPath(); ctx.moveTo(8, 12.5); ctx.lineTo(11, 15.5); ctx.lineTo(16.5, 9.5); ctx.stroke()
                break
            case "assignment":
                ctx.beginPath(); ctx.moveTo(8, 5); ctx.lineTo(6, 5); ctx.lineTo(6, 21); ctx.lineTo(18, 21)
                ctx.lineTo(18, 5); ctx.lineTo(16, 5); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(9, 3.5); ctx.lineTo(15, 3.5); ctx.lineTo(15, 6.5); ctx.lineTo(9, 6.5)
                ctx.closePath(); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(9, 11); ctx.lineTo(15, 11); ctx.moveTo(9, 15); ctx.lineTo(13, 15)
                ctx.stroke()
                break
            case "infinity":
                ctx.beginPath()
                ctx.moveTo(12, 12)
                ctx.bezierCurveTo(9, 7, 3, 7, 3, 12)
                ctx.bezierCurveTo(3, 17, 9, 17, 12, 12)
                ctx.bezierCurveTo(15, 7, 21, 7, 21, 12)
                ctx.bezierCurveTo(21, 17, 15, 17, 12, 12)
                ctx.stroke()
                break
            case "forum":
                ctx.beginPath(); ctx.moveTo(3, 4); ctx.lineTo(15, 4); ctx.lineTo(15, 13); ctx.lineTo(7, 13)
                ctx.lineTo(3, 16.5); ctx.closePath(); ctx.stroke()
                ctx.beginPath(); ctx.moveTo(18, 8); ctx.lineTo(21, 8); ctx.lineTo(21, 20.5); ctx.lineTo(17.5, 17)
                ctx.lineTo(9, 17); ctx.lineTo(9, 16); ctx.stroke()
                break
            case "chat":
                ctx.beginPath(); ctx.moveTo(5, 4.5); ctx.lineTo(19, 4.5); ctx.quadraticCurveTo(21, 4.5, 21, 6.5)
                ctx.lineTo(21, 14.5); ctx.quadraticCurveTo(21, 16.5, 19, 16.5); ctx.lineTo(9, 16.5)
                ctx.lineTo(4, 20.5); ctx.lineTo(4, 6.5); ctx.quadraticCurveTo(4, 4.5, 5, 4.5); ctx.stroke()
                break
            case "chevronDown":
                ctx.beginPath(); ctx.moveTo(7, 10); ctx.lineTo(12, 15); ctx.lineTo(17, 10); ctx.stroke()
                break
            case "chevronUp":
                ctx.beginPath(); ctx.moveTo(7, 14); ctx.lineTo(12, 9); ctx.lineTo(17, 14); ctx.stroke()
                break
            case "circle":
                ctx.beginPath(); ctx.arc(12, 12, 10, 0, 2 * Math.PI); ctx.fill()
                break
            }
            ctx.restore()
        }
    }

    onColorChanged: canvas.requestPaint()
    onNameChanged: canvas.requestPaint()
}
