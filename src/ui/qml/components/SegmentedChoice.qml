pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// A track of equal segments, one per option. It holds no state: the current
// value comes in, a click goes out through `activated`, also for the segment
// that is already selected.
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

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 3

        Repeater {
            model: track.options

            delegate: Rectangle {
                id: segment

                required property var modelData
                required property int index
                readonly property bool selected: index === track.selectedIndex

                objectName: "segment_" + index
                width: row.width / Math.max(1, track.options.length)
                height: row.height
                radius: 8
                color: selected ? Theme.surface : Theme.transparent
                border.color: selected ? Theme.border : Theme.transparent
                border.width: selected ? 1 : 0

                ButtonText {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    text: segment.modelData.label
                    color: segment.selected ? Theme.text : Theme.textMuted
                    preferredPixelSize: 13
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: track.activated(segment.modelData.value)
                }
            }
        }
    }
}
