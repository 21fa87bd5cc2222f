import QtQuick
import Orvane

// The sign-in card's buttons, drawn as PrimaryButton (filled) or, with
// `filled: false`, as an OutlineButton without its outline; built from
// plain items so that the sign-in face needs no control templates.
Item {
    id: control

    property string text
    property bool filled: true
    // Shown instead of the label while the action runs.
    property bool busy: false
    property string busyText
    readonly property bool down: mouse.pressed
    readonly property bool hovered: mouse.containsMouse

    signal clicked

    readonly property real horizontalPadding: filled ? 18 : 14
    readonly property real verticalPadding: filled ? 12 : 8

    implicitWidth: content.implicitWidth + 2 * horizontalPadding
    implicitHeight: filled ? 44 : 38
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: control.clicked()
    Keys.onSpacePressed: control.clicked()

    Rectangle {
        anchors.fill: parent
        visible: control.filled
        radius: 12
        color: control.enabled ? Theme.primaryActionBg : Theme.primaryActionDisabledBg
        opacity: control.down ? 0.85 : (control.hovered ? 0.93 : 1)
    }

    Item {
        id: content
        x: control.horizontalPadding
        y: control.verticalPadding
        width: control.width - 2 * control.horizontalPadding
        height: control.height - 2 * control.verticalPadding
        implicitWidth: control.busy ? busyRow.implicitWidth : label.implicitWidth
        implicitHeight: label.implicitHeight

        ButtonText {
            id: label
            anchors.centerIn: parent
            visible: !control.busy
            // Shrinks, then elides, when the button is narrower than its label.
            width: Math.min(implicitWidth, parent.width)
            height: parent.height
            text: control.text
            color: control.filled ? (control.enabled ? Theme.primaryActionFg : Theme.primaryActionDisabledFg)
                                  : (control.enabled ? Theme.text : Theme.textMuted)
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

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.clicked()
    }
}
