pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orvane

// A square button of the folded sidebar. Shows a spinner while busy or
// running, else the label's first character, else the icon; cannot be
// pressed while busy or running.
T.AbstractButton {
    id: control

    property string iconName
    property bool selected: false
    property string label
    property string tooltip
    property bool busy: false
    property bool running: false

    // The label's first character in upper case (the project model's
    // "initial" role); empty shows the icon.
    property string initial
    readonly property string tooltipText: tooltip.length > 0 ? tooltip : label

    implicitWidth: 46
    implicitHeight: 46
    enabled: !busy && !running
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: tooltipText
    Accessible.onPressAction: if (control.enabled) control.clicked()

    T.ToolTip.visible: hovered && tooltipText.length > 0
    T.ToolTip.text: tooltipText
    T.ToolTip.delay: 400

    background: Rectangle {
        radius: 12
        color: control.selected ? Theme.accent : (control.hovered ? Theme.accentSoft : Theme.surface)
        border.width: control.selected ? 0 : (control.visualFocus ? 1.5 : 1)
        border.color: control.visualFocus ? Theme.accent : Theme.border
    }

    contentItem: Item {
        Spinner {
            anchors.centerIn: parent
            visible: control.busy || control.running
            width: 20
            height: 20
            color: control.selected ? Theme.onPrimary : (control.running ? Theme.accent : Theme.textMuted)
        }
        Text {
            anchors.centerIn: parent
            visible: !control.busy && !control.running && control.initial.length > 0
            text: control.initial
            font: Theme.titleSmallFont
            color: control.selected ? Theme.onPrimary : Theme.text
        }
        Icon {
            anchors.centerIn: parent
            visible: !control.busy && !control.running && control.initial.length === 0
            name: control.iconName
            size: 22
            color: control.selected ? Theme.onPrimary : Theme.textMuted
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
