import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The main action of a screen or dialog.
Button {
    id: control

    // Shown instead of the label while the action runs.
    property bool busy: false
    property string busyText

    implicitHeight: 44
    padding: 12
    horizontalPadding: 18
    font: Theme.labelFont
    Accessible.name: text
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: control.clicked()

    contentItem: Item {
        implicitWidth: control.busy ? busyRow.implicitWidth : label.implicitWidth
        implicitHeight: label.implicitHeight

        ButtonText {
            id: label
            anchors.fill: parent
            visible: !control.busy
            text: control.text
            color: control.enabled ? Theme.primaryActionFg : Theme.primaryActionDisabledFg
        }

        Row {
            id: busyRow
            anchors.centerIn: parent
            visible: control.busy
            spacing: 8

            Spinner {
                width: 16
                height: 16
                color: Theme.primaryActionDisabledFg
                running: control.busy
                anchors.verticalCenter: parent.verticalCenter
            }
            ButtonText {
                text: control.busyText
                color: Theme.primaryActionDisabledFg
                anchors.verticalCenter: parent.verticalCenter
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
