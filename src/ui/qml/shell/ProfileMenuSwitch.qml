import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Orvane

// A setting among the profile menu's entries: an icon, its label and a
// switch. Unlike an entry it keeps the menu open, so the flip is seen.
// The switch carries the label as its accessible name; a click anywhere
// on the row flips it too.
T.AbstractButton {
    id: entry

    property string iconName
    property bool on: false

    signal flipped(bool value)

    implicitWidth: leftPadding + rightPadding + row.implicitWidth
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 6
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // The switch inside is the control a screen reader meets.
    Accessible.ignored: true
    onClicked: entry.flipped(!entry.on)

    contentItem: RowLayout {
        id: row
        spacing: 12
        Icon {
            name: entry.iconName
            size: 19
            color: Theme.textMuted
        }
        Text {
            Layout.fillWidth: true
            text: entry.text
            elide: Text.ElideRight
            font: Theme.bodyFont
            color: Theme.text
            Accessible.ignored: true
        }
        SettingsSwitch {
            id: toggle
            objectName: "menuSwitch"
            on: entry.on
            focusPolicy: Qt.NoFocus
            Accessible.name: entry.text
            onFlipped: value => entry.flipped(value)
        }
    }
    background: Rectangle {
        radius: 9
        color: entry.hovered || entry.visualFocus ? Theme.accentSoft : Theme.transparent
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
