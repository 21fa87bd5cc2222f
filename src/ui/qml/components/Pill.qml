import QtQuick
import Orvane

// A small fully rounded label in a colour, on a faint fill of the same colour.
Rectangle {
    id: pill

    property string label
    property color tint: Theme.accent

    implicitWidth: labelText.implicitWidth + 16
    implicitHeight: labelText.implicitHeight + 6
    radius: height / 2
    color: Theme.alpha(tint, 0.12)

    Text {
        id: labelText
        anchors.centerIn: parent
        text: pill.label
        font: Theme.labelSmallFont
        color: pill.tint
    }
}
