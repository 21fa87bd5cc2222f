import QtQuick
import QtQuick.Templates as T
import Orvane

// A filter chip: its label and the number of tasks it keeps. The selected
// chip is tinted with its colour.
T.AbstractButton {
    id: chip

    property string label
    property int count
    property bool selected
    property color tint: Theme.accent

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: label
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: String(count)
    Accessible.checkable: true
    Accessible.checked: selected
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: chip.clicked()
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    background: Rectangle {
        radius: height / 2
        color: chip.selected ? Theme.alpha(chip.tint, 0.12) : (chip.hovered ? Theme.surfaceMuted : Theme.surface)
        border.width: chip.visualFocus ? 1.5 : 1
        border.color: chip.selected || chip.visualFocus ? Theme.alpha(chip.tint, 0.45) : Theme.border
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font: Theme.labelFont
                color: chip.selected ? chip.tint : Theme.textSecondary
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(22, countText.implicitWidth + 12)
                height: 20
                radius: 10
                color: chip.selected ? Theme.alpha(chip.tint, 0.16) : Theme.surfaceMuted
                border.width: chip.selected ? 0 : 1
                border.color: Theme.border

                Text {
                    id: countText
                    objectName: "countText"
                    anchors.centerIn: parent
                    text: String(chip.count)
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: chip.selected ? chip.tint : Theme.textMuted
                }
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
