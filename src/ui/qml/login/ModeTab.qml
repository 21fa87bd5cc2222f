import QtQuick
import QtQuick.Templates as T
import Orvane

// One of the card's two tabs; the current one is highlighted.
T.TabButton {
    id: tab

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 36
    padding: 6

    font: Theme.labelFont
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
