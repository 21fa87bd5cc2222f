import QtQuick
import QtQuick.Templates as T
import Orvane

// A secondary action: a label in the text colour inside a thin outline.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)

    // A Material icon before the label; none when empty.
    property string iconName
    // Label, icon, outline and hover fill; a destructive action passes the danger roles.
    property color tint: Theme.text
    property color outline: Theme.border
    property color hoverFill: Theme.accentSoft

    implicitHeight: 38
    padding: 8
    horizontalPadding: 14
    font: Theme.labelFont
    Accessible.name: text
    // Shown on hover, e.g. to name the action's keys; the label stays the accessible name.
    property string tooltip

    T.ToolTip.visible: hovered && tooltip.length > 0
    T.ToolTip.text: tooltip
    T.ToolTip.delay: 500
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: control.clicked()

    contentItem: Item {
        implicitWidth: label.implicitWidth + labelIcon.room
        implicitHeight: label.implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: 8

            Icon {
                id: labelIcon
                // Not from `visible`: a button inside a closed dialog must still know its size.
                readonly property real room: control.iconName.length > 0 ? width + 8 : 0
                visible: control.iconName.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                size: 18
                color: label.color
            }
            ButtonText {
                id: label
                // Shrinks, then elides, when the button is narrower than its label.
                width: Math.min(implicitWidth, parent.parent.width - labelIcon.room)
                height: parent.parent.height
                text: control.text
                color: control.enabled ? control.tint : Theme.textMuted
            }
        }
    }

    background: Rectangle {
        radius: 10
        color: control.hovered ? control.hoverFill : Theme.surface
        border.color: control.outline
        border.width: 1
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
