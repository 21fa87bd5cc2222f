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

    // The find whose matches are marked, and this group's transcript row.
    property TaskFind find: null
    property int row: -1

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
            // Marked, it is rich text, which does not elide: it is clipped.
            readonly property bool marked: !!card.find && card.find.revision >= 0
                                           && card.find.matchCountAt("transcript", card.row, -1, "text") > 0
            text: marked && card.find.revision >= 0 ? card.find.markedText("transcript", card.row, -1, "text", card.text) : card.text
            textFormat: marked ? Text.RichText : Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            clip: marked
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
                required property int index
                x: 10
                width: body.width - 20
                find: card.find
                findRow: card.row
                findChildRow: index
            }
        }
    }

    // Actions currently built (0 while collapsed).
    readonly property int builtActionCount: actionRows.count

    // Unfolds to show a find's match in one of its actions (`piece` as
    // TaskFind.currentPiece gives it) and returns the item that holds it.
    function reveal(piece: var): Item {
        if (!expandable || piece.child < 0)
            return card
        expanded = true
        const detail = actionRows.itemAt(piece.child)
        return detail ? detail.reveal(piece) : card
    }

    function toggle() {
        if (expandable)
            expanded = !expanded
    }
}
