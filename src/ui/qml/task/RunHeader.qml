import QtQuick
import Orvane

// The transcript's header: a spinning mark while the agent works (a still,
// muted disc when not), the label with the time, and the stall note, both
// selectable.
Row {
    id: header

    required property string label
    required property bool working
    property string stallNote

    spacing: 8

    Accessible.role: Accessible.StaticText
    Accessible.name: stallNote.length > 0 ? label + ", " + stallNote : label

    Item {
        width: 14
        height: 14
        anchors.verticalCenter: parent.verticalCenter

        Spinner {
            anchors.fill: parent
            visible: header.working
            running: header.working
            color: Theme.accent
            lineWidth: 2
        }
        TaskIcon {
            anchors.fill: parent
            visible: !header.working
            name: "circle"
            color: Theme.textMuted
        }
    }

    SelectableText {
        objectName: "headerLabel"
        anchors.verticalCenter: parent.verticalCenter
        plain: header.label
        wrapMode: TextEdit.NoWrap
        font: Theme.labelSmallFont
        color: Theme.textMuted
        Accessible.ignored: true
    }

    SelectableText {
        objectName: "stallNote"
        anchors.verticalCenter: parent.verticalCenter
        visible: header.stallNote.length > 0
        plain: header.stallNote
        wrapMode: TextEdit.NoWrap
        font: Theme.bodySmallFont
        color: Theme.textFaint
        Accessible.ignored: true
    }
}
