import QtQuick
import QtQuick.Templates as T
import Orvane

// An icon-only button: the tooltip doubles as its accessible name, so a
// screen reader says what it does. Shows a spinner while busy.
T.AbstractButton {
    id: control

    property string iconName
    property string tooltip
    property color iconColor: Theme.textMuted
    property int iconSize: 20
    property bool busy: false
    property color busyColor: Theme.textMuted

    implicitWidth: 34
    implicitHeight: 34
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: control.clicked()

    T.ToolTip.visible: hovered && tooltip.length > 0
    T.ToolTip.text: tooltip
    T.ToolTip.delay: 500

    background: Rectangle {
        radius: 9
        color: control.hovered && control.enabled ? Theme.accentSoft : Theme.transparent
        border.width: control.visualFocus ? 1.5 : 0
        border.color: Theme.accent
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            visible: !control.busy
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
            opacity: control.enabled ? 1 : 0.45
        }
        Loader {
            anchors.centerIn: parent
            active: control.busy
            sourceComponent: Spinner {
                width: control.iconSize - 4
                height: width
                color: control.busyColor
            }
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
