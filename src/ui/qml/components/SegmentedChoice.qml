pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orvane

// A track of equal segments, one per option. It holds no state: the current
// value comes in, a click goes out through `activated`, also for the segment
// that is already selected. Each segment is a radio button named by its label
// for a screen reader; the owner names the group (Accessible.name).
Rectangle {
    id: track

    // The current value; one that matches no option selects nothing.
    property var value
    // [{ value: ..., label: "..." }, ...] in order.
    property var options: []

    signal activated(var value)

    readonly property int selectedIndex: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return -1
    }

    implicitWidth: Math.max(220, options.length * 96)
    implicitHeight: 38
    radius: 10
    color: Theme.surfaceMuted
    border.color: Theme.border
    border.width: 1
    Accessible.role: Accessible.Grouping

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 3

        Repeater {
            model: track.options

            delegate: T.AbstractButton {
                id: segment

                required property var modelData
                required property int index
                readonly property bool selected: index === track.selectedIndex

                objectName: "segment_" + index
                width: row.width / Math.max(1, track.options.length)
                height: row.height
                leftPadding: 8
                rightPadding: 8
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                // Qt 6.4 does not click a button whose press comes over the accessibility bus.
                Accessible.onPressAction: segment.clicked()
                onClicked: track.activated(segment.modelData.value)

                background: Rectangle {
                    radius: 8
                    color: segment.selected ? Theme.surface : Theme.transparent
                    border.color: segment.visualFocus ? Theme.accent
                                                      : (segment.selected ? Theme.border : Theme.transparent)
                    border.width: segment.selected || segment.visualFocus ? 1 : 0
                }

                contentItem: ButtonText {
                    text: segment.modelData.label
                    color: segment.selected ? Theme.text : Theme.textMuted
                    preferredPixelSize: 13
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
