import QtQuick
import Orvane

// One counter of the workspace: the icon and the value in the colour, the
// label below the value.
Rectangle {
    id: pill

    property string iconName
    property string label
    property string value
    property color tint: Theme.text

    implicitWidth: 180
    implicitHeight: 64
    radius: 14
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    // Anchored, not laid out: four of them stand in the workspace header.
    Rectangle {
        id: iconBox
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 10
        color: Theme.alpha(pill.tint, 0.1)

        Icon {
            anchors.centerIn: parent
            name: pill.iconName
            size: 20
            color: pill.tint
        }
    }

    Text {
        id: valueText
        objectName: "metricValue"
        anchors.left: iconBox.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.bottom: parent.verticalCenter
        anchors.bottomMargin: (height + labelText.height) / 2 - height
        text: pill.value
        // Counters are compared at a glance: figures of equal width.
        font.family: Theme.monoFontFamily
        font.pixelSize: 20
        font.weight: Font.Bold
        color: pill.tint
        elide: Text.ElideRight
    }
    Text {
        id: labelText
        objectName: "metricLabel"
        anchors.left: valueText.left
        anchors.right: valueText.right
        anchors.top: valueText.bottom
        text: pill.label
        font: Theme.labelSmallFont
        color: Theme.textMuted
        elide: Text.ElideRight
    }
}
