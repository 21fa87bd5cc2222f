import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// An entry of the profile menu: an icon before its text.
MenuItem {
    id: item

    property string iconName
    property color tint: Theme.text

    implicitHeight: 40
    leftPadding: 12
    rightPadding: 16
    Accessible.name: text
    Accessible.onPressAction: if (item.enabled) item.triggered()

    contentItem: RowLayout {
        spacing: 12
        Icon {
            name: item.iconName
            size: 19
            color: item.enabled ? Theme.textMuted : Theme.textFaint
        }
        Text {
            Layout.fillWidth: true
            text: item.text
            elide: Text.ElideRight
            font: Theme.bodyFont
            color: item.enabled ? item.tint : Theme.textMuted
        }
    }
    background: Rectangle {
        radius: 9
        color: item.highlighted && item.enabled ? Theme.accentSoft : Theme.transparent
    }
}
