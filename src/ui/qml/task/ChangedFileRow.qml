import QtQuick
import Orvane

// One changed file: what happened to it, its name (the old one of a rename
// beside it), and the lines added and removed. Pressing it opens its diff.
Item {
    id: row

    required property int index
    required property string path
    required property string oldPath
    required property string kind
    required property string kindLabel
    required property int added
    required property int removed
    required property bool binary
    required property bool untracked

    signal opened

    readonly property color tone: kind === "added" ? Theme.success
                                : kind === "deleted" ? Theme.danger
                                : kind === "renamed" ? Theme.planAccent : Theme.accent
    readonly property string countsText: binary ? "двоичный" : "+" + added + " −" + removed

    Accessible.role: Accessible.Button
    Accessible.name: path + ", " + kindLabel + ", " + (binary ? "двоичный файл" : "+" + added + " −" + removed)
    Accessible.onPressAction: row.opened()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 6
        color: hover.containsMouse ? Theme.accentSoft : Theme.transparent
    }

    Rectangle {
        id: badge
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: badgeText.implicitWidth + 12
        height: 20
        radius: 5
        color: Theme.alpha(row.tone, 0.12)

        Text {
            id: badgeText
            anchors.centerIn: parent
            text: row.kindLabel
            textFormat: Text.PlainText
            font: Theme.labelSmallFont
            color: row.tone
        }
    }

    Text {
        id: name
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: counts.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.oldPath.length > 0 ? row.oldPath + " → " + row.path : row.path
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font: Theme.codeFont
        color: row.kind === "deleted" ? Theme.textMuted : Theme.text
    }

    Row {
        id: counts
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Text {
            visible: !row.binary
            text: "+" + row.added
            font: Theme.codeFont
            color: Theme.success
        }
        Text {
            visible: !row.binary
            text: "−" + row.removed
            font: Theme.codeFont
            color: Theme.danger
        }
        Text {
            visible: row.binary
            text: "двоичный"
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.opened()
    }
}
