import QtQuick
import Orvane

// A message bubble's body: rounded corners, the lower one on the speaker's
// side less rounded, and a thin outline. Rectangles have one radius each, so
// the shape is two layers of two: the outline's colour below, the fill inset
// by the outline's width above, each a rounded box plus a patch that fills
// the one corner's rounding with a smaller one.
Item {
    id: shape

    property color fill: Theme.surface
    property color stroke: Theme.border
    property real strokeWidth: 1
    // The speaker sits on the right (the user) or on the left.
    property bool speakerRight: false
    property real radius: 16
    property real tailRadius: 4

    Rectangle {
        anchors.fill: parent
        radius: shape.radius
        color: shape.stroke
    }
    Rectangle {
        width: shape.radius
        height: shape.radius
        anchors.bottom: parent.bottom
        x: shape.speakerRight ? parent.width - width : 0
        radius: shape.tailRadius
        color: shape.stroke
    }

    Item {
        anchors.fill: parent
        anchors.margins: shape.strokeWidth

        Rectangle {
            anchors.fill: parent
            radius: Math.max(0, shape.radius - shape.strokeWidth)
            color: shape.fill
        }
        Rectangle {
            width: shape.radius - shape.strokeWidth
            height: shape.radius - shape.strokeWidth
            anchors.bottom: parent.bottom
            x: shape.speakerRight ? parent.width - width : 0
            radius: Math.max(0, shape.tailRadius - shape.strokeWidth)
            color: shape.fill
        }
    }
}
