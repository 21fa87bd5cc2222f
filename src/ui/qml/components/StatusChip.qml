import QtQuick
import Orvane

// A task's status in a small chip of its colour: the icon and the label on a
// faint fill. As wide as its content; given less room, the label elides.
Rectangle {
    id: chip

    property string label
    property color tint: Theme.accent
    property string iconName

    readonly property real iconRoom: iconName.length > 0 ? chipIcon.width + 4 : 0

    implicitWidth: Math.ceil(labelText.implicitWidth + iconRoom + 16)
    implicitHeight: 24
    radius: height / 2
    color: Theme.alpha(tint, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Icon {
        id: chipIcon
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: chip.iconName.length > 0
        name: chip.iconName
        size: 14
        color: chip.tint
    }
    Text {
        id: labelText
        x: 8 + chip.iconRoom
        width: Math.max(0, chip.width - x - 8)
        anchors.verticalCenter: parent.verticalCenter
        text: chip.label
        font: Theme.labelSmallFont
        color: chip.tint
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
