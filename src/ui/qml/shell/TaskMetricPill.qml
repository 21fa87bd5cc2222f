import QtQuick
import QtQuick.Layouts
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

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 10
            color: Theme.alpha(pill.tint, 0.1)

            Icon {
                anchors.centerIn: parent
                name: pill.iconName
                size: 20
                color: pill.tint
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Text {
                objectName: "metricValue"
                Layout.fillWidth: true
                text: pill.value
                // Counters are compared at a glance: figures of equal width.
                font.family: Theme.monoFontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: pill.tint
                elide: Text.ElideRight
            }
            Text {
                objectName: "metricLabel"
                Layout.fillWidth: true
                text: pill.label
                font: Theme.labelSmallFont
                color: Theme.textMuted
                elide: Text.ElideRight
            }
        }
    }
}
