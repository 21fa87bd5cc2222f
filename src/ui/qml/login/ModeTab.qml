import QtQuick
import QtQuick.Controls.Basic
import Orvane

// One of the card's two tabs; the current one is highlighted.
TabButton {
    id: tab

    font: Theme.labelFont
    implicitHeight: 36
    // The screen's mode decides which tab is current, not a click.
    checkable: false
    Accessible.name: text
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: tab.clicked()

    contentItem: Text {
        text: tab.text
        font: tab.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: tab.checked ? Theme.accent : Theme.textMuted
    }

    background: Rectangle {
        radius: 10
        color: tab.checked ? Theme.surface : Theme.transparent
        border.color: tab.checked ? Theme.border : Theme.transparent
        border.width: 1
    }
}
