import QtQuick
import Orvane

// One small metric of the focus strip: an icon, a value and a caption.
Rectangle {
    id: metric

    required property string iconName
    required property string value
    required property string caption
    property color tint: Theme.textMuted

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 36
    radius: 8
    color: Theme.surfaceMuted
    border.color: Theme.border
    border.width: 1

    Accessible.role: Accessible.StaticText
    Accessible.name: caption + ": " + value

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        TaskIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: metric.iconName
            color: metric.tint
        }
        Text {
            objectName: "metricValue"
            anchors.verticalCenter: parent.verticalCenter
            text: metric.value
            font: Theme.labelFont
            color: Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: metric.caption
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }
    }
}
