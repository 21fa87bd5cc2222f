import QtQuick
import Orvane

// A paragraph of the transcript, with an optional leading icon; errors pass
// the danger colour for both. The text can be selected and copied.
Item {
    id: paragraph

    required property string text
    property string iconName
    property color iconColor: Theme.accent
    property color textColor: Theme.text
    // The find whose matches are marked, and the transcript row the text is.
    property TaskFind find: null
    property int findRow: -1
    // The text item, for a view to find a position in.
    readonly property alias textItem: label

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

    SelectableText {
        id: label
        objectName: "paragraphText"
        anchors.left: leading.right
        anchors.leftMargin: leading.visible ? 8 : 0
        anchors.right: parent.right
        plain: paragraph.text
        find: paragraph.find
        findSource: "transcript"
        findRow: paragraph.findRow
        color: paragraph.textColor
        Accessible.ignored: true
    }
}
