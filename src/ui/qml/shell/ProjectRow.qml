import QtQuick
import Orvane

// A project of the expanded sidebar: folder icon, title above the folder path,
// and at the right a spinner (running or being deleted) or, under the
// pointer, the delete button.
Rectangle {
    id: row

    property string title
    property string path
    property bool selected: false
    property bool hovered: false
    property bool running: false
    property bool deleting: false

    signal activated()
    signal deleteRequested()
    signal hoverChanged(bool inside)

    implicitHeight: 54
    radius: 12
    color: selected ? Theme.accentSoft : (hovered ? Theme.alpha(Theme.accentSoft, 0.6) : Theme.transparent)
    border.width: selected ? 1 : 0
    border.color: Theme.alpha(Theme.accent, 0.25)

    Accessible.role: Accessible.ListItem
    Accessible.name: "Проект " + title
    Accessible.description: path
    Accessible.selected: selected
    Accessible.onPressAction: row.activated()

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: row.hoverChanged(hovered)
    }
    TapHandler {
        onTapped: row.activated()
    }

    // Anchored, not laid out: a list builds many rows, and anchors cost the
    // least of the ways to place their parts.
    Icon {
        id: folderIcon
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "folder"
        size: 20
        color: row.selected ? Theme.accent : Theme.textMuted
    }
    Text {
        id: titleText
        anchors.left: folderIcon.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.bottom: parent.verticalCenter
        text: row.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.labelFont
        color: row.selected ? Theme.accent : Theme.text
    }
    Text {
        anchors.left: titleText.left
        anchors.right: titleText.right
        anchors.top: titleText.bottom
        anchors.topMargin: 1
        text: row.path
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font: Theme.bodySmallFont
        color: Theme.textMuted
    }
    // Built only while shown: a list of projects would otherwise carry a
    // spinner and a button per row that nobody sees.
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        Loader {
            anchors.centerIn: parent
            active: row.running || row.deleting
            sourceComponent: Spinner {
                width: 16
                height: 16
                color: row.running ? Theme.accent : Theme.textMuted
            }
        }
        Loader {
            anchors.fill: parent
            active: !row.running && !row.deleting && row.hovered
            sourceComponent: IconButton {
                iconName: "delete_outline"
                iconSize: 18
                iconColor: Theme.danger
                tooltip: "Удалить проект"
                onClicked: row.deleteRequested()
            }
        }
    }
}
