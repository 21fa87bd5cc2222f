pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// An action group: a bordered card whose header row names what the agent did
// and, once expanded, lists each action. Collapsed, the actions are not built.
Rectangle {
    id: card

    required property string text
    required property bool active
    required property bool hasError
    required property bool singleCommand
    required property string iconName
    required property int actionCount
    required property TranscriptActionModel actions

    property bool expanded: false
    readonly property bool expandable: actionCount > 0
    readonly property color tone: active ? Theme.accent : hasError ? Theme.danger : Theme.textMuted

    implicitHeight: headerRow.height + (expanded && expandable ? body.implicitHeight : 0)
    radius: 10
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    clip: true

    Item {
        id: headerRow
        objectName: "groupHeader"
        width: parent.width
        height: 40

        Accessible.role: card.expandable ? Accessible.Button : Accessible.StaticText
        Accessible.name: card.text
        Accessible.description: card.expandable ? (card.expanded ? "Свернуть" : "Развернуть") : ""
        Accessible.onPressAction: card.toggle()

        TaskIcon {
            id: groupIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: card.iconName
            color: card.tone
        }

        Text {
            objectName: "groupTitle"
            anchors.left: groupIcon.right
            anchors.leftMargin: 10
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: card.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: card.singleCommand ? Theme.codeFont : Theme.labelFont
            color: card.hasError && !card.active ? Theme.danger : Theme.text
        }

        TaskIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: card.expandable ? 16 : 0
            height: 16
            visible: card.expandable
            name: card.expanded ? "chevronUp" : "chevronDown"
            color: Theme.textMuted
        }

        MouseArea {
            anchors.fill: parent
            enabled: card.expandable
            cursorShape: card.expandable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.toggle()
        }
    }

    // Collapsed, the actions are not built at all.
    Column {
        id: body
        objectName: "groupBody"
        y: headerRow.height
        width: parent.width
        visible: card.expanded && card.expandable
        spacing: 6
        bottomPadding: visible ? 10 : 0

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        Repeater {
            id: actionRows
            model: body.visible ? card.actions : null
            delegate: ActionDetail {
                x: 10
                width: body.width - 20
            }
        }
    }

    // Actions currently built (0 while collapsed).
    readonly property int builtActionCount: actionRows.count

    function toggle() {
        if (expandable)
            expanded = !expanded
    }
}
