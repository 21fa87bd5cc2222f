import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A ready-made request above the composer: a rounded chip with an icon and a
// short label; a tap puts the request's text into the composer.
AbstractButton {
    id: chip

    property string iconName
    property string label

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 32
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: chip.clicked()

    background: Rectangle {
        radius: height / 2
        color: chip.hovered ? Theme.accentSoft : Theme.surface
        border.width: chip.visualFocus ? 1.5 : 1
        border.color: chip.visualFocus || chip.hovered ? Theme.accent : Theme.border
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.iconName
                size: 16
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font: Theme.labelSmallFont
                color: Theme.text
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
