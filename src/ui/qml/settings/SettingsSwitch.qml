import QtQuick
import QtQuick.Controls.Basic
import Orvane

// An on/off switch without a label: the owner gives its accessible name.
// It shows `on` and reports a flip through `flipped`; the owner decides.
Switch {
    id: toggle

    property bool on: false

    signal flipped(bool value)

    checked: on
    padding: 4
    // The label is empty: the indicator alone sets the size.
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.CheckBox
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: {
        toggle.toggle()
        toggle.toggled()
    }
    onToggled: {
        const value = checked
        // The owner's answer sets the switch again.
        checked = Qt.binding(() => toggle.on)
        toggle.flipped(value)
    }

    indicator: Rectangle {
        x: toggle.leftPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        implicitWidth: 40
        implicitHeight: 22
        radius: 11
        color: toggle.checked ? Theme.primaryActionBg : Theme.border
        border.width: toggle.visualFocus ? 2 : 0
        border.color: Theme.alpha(Theme.accent, 0.5)

        Rectangle {
            x: toggle.checked ? parent.width - width - 3 : 3
            y: 3
            width: 16
            height: 16
            radius: 8
            color: Theme.onPrimary
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
    contentItem: Item {}

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
