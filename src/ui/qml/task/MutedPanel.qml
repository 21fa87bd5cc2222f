import QtQuick
import Orvane

// A quiet box: an icon, a title and a line of text.
Rectangle {
    id: panel

    property string iconName
    property string title
    property string text

    implicitHeight: Math.max(badge.height, words.implicitHeight) + 32
    radius: 14
    color: Theme.surfaceMuted
    border.color: Theme.border
    border.width: 1

    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + text

    Rectangle {
        id: badge
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 10
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        Icon {
            anchors.centerIn: parent
            name: panel.iconName
            size: 20
            color: Theme.textMuted
        }
    }

    Column {
        id: words
        anchors.left: badge.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "panelTitle"
            width: parent.width
            text: panel.title
            font: Theme.labelFont
            color: Theme.labelText
            elide: Text.ElideRight
        }
        Text {
            objectName: "panelText"
            width: parent.width
            text: panel.text
            wrapMode: Text.Wrap
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }
    }
}
