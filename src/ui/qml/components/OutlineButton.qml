import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A secondary action: a label in the text colour inside a thin outline.
Button {
    id: control

    implicitHeight: 38
    padding: 8
    horizontalPadding: 14
    font: Theme.labelFont
    Accessible.name: text
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: control.clicked()

    contentItem: ButtonText {
        text: control.text
        color: control.enabled ? Theme.text : Theme.textMuted
    }

    background: Rectangle {
        radius: 10
        color: control.hovered ? Theme.accentSoft : Theme.surface
        border.color: Theme.border
        border.width: 1
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
