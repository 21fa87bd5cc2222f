import QtQuick
import Orvane

// One of the card's two tabs; the current one is highlighted. Plain items,
// so that the sign-in face needs no control templates.
Item {
    id: tab

    property string text
    // The screen's mode decides which tab is current, not a click.
    property bool checked: false

    signal clicked

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 36
    activeFocusOnTab: true

    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: tab.clicked()
    Keys.onSpacePressed: tab.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: tab.checked ? Theme.surface : Theme.transparent
        border.color: tab.checked ? Theme.border : Theme.transparent
        border.width: 1
    }

    Text {
        id: label
        x: 6
        y: 6
        width: tab.width - 12
        height: tab.height - 12
        text: tab.text
        font: Theme.labelFont
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: tab.checked ? Theme.accent : Theme.textMuted
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tab.clicked()
    }
}
