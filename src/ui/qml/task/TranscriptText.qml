import QtQuick
import Orvane

// A paragraph of the transcript, with an optional leading icon; errors pass
// the danger colour for both.
Item {
    id: paragraph

    required property string text
    property string iconName
    property color iconColor: Theme.accent
    property color textColor: Theme.text

    implicitHeight: Math.max(label.implicitHeight, iconName.length > 0 ? 18 : 0)

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TaskIcon {
        id: leading
        visible: paragraph.iconName.length > 0
        width: visible ? 18 : 0
        height: 18
        y: 1
        name: paragraph.iconName
        color: paragraph.iconColor
    }

    Text {
        id: label
        anchors.left: leading.right
        anchors.leftMargin: leading.visible ? 8 : 0
        anchors.right: parent.right
        text: paragraph.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: paragraph.textColor
        lineHeight: 1.15
    }
}
