import QtQuick
import Orvane

// A small capsule of the introduction: an icon and a label.
Rectangle {
    id: badge

    required property string iconName
    required property string label

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    radius: height / 2
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.iconName
            size: 18
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: badge.label
            font: Theme.labelSmallFont
            color: Theme.labelText
        }
    }
}
