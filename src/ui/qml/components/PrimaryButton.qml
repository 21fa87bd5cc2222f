import QtQuick
import QtQuick.Templates as T
import Orvane

// The main action of a screen or dialog.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)

    // Shown instead of the label while the action runs.
    property bool busy: false
    property string busyText
    // A Material icon before the label; none when empty.
    property string iconName

    implicitHeight: 44
    padding: 12
    horizontalPadding: 18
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
        implicitWidth: control.busy ? busyRow.implicitWidth : label.implicitWidth + labelIcon.room
        implicitHeight: label.implicitHeight

        Row {
            anchors.centerIn: parent
            visible: !control.busy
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
                color: control.enabled ? Theme.primaryActionFg : Theme.primaryActionDisabledFg
            }
        }

        Loader {
            id: busyRow
            anchors.centerIn: parent
            active: control.busy
            sourceComponent: Row {
                spacing: 8

                Spinner {
                    width: 16
                    height: 16
                    color: Theme.primaryActionDisabledFg
                    anchors.verticalCenter: parent.verticalCenter
                }
                ButtonText {
                    text: control.busyText
                    color: Theme.primaryActionDisabledFg
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: control.enabled ? Theme.primaryActionBg : Theme.primaryActionDisabledBg
        opacity: control.down ? 0.85 : (control.hovered ? 0.93 : 1)
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
