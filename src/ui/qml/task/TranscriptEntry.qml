pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// One transcript row: a paragraph, an error line or an action group.
Item {
    id: entry

    required property int kind
    required property string text
    required property bool active
    required property bool hasError
    required property bool singleCommand
    required property string icon
    required property int actionCount
    required property TranscriptActionModel actions
    // The find whose matches are marked, and this row's place in the transcript.
    property TaskFind find: null
    property int row: -1

    readonly property bool isAction: kind === TranscriptModel.Action
    // The paragraph or the card.
    property Item item: null

    implicitHeight: item ? item.implicitHeight : 0

    // One of the two is built (a Repeater of one: Loader refuses bound
    // components in Qt 6.4).
    Repeater {
        id: paragraphs
        onItemAdded: (index, added) => entry.item = added
        onItemRemoved: (index, removed) => {
            if (entry.item === removed)
                entry.item = null
        }
        model: entry.isAction ? 0 : 1
        delegate: TranscriptText {
            width: entry.width
            text: entry.text
            iconName: entry.kind === TranscriptModel.Error ? "error" : ""
            iconColor: Theme.danger
            textColor: entry.kind === TranscriptModel.Error ? Theme.danger : Theme.text
            find: entry.find
            findRow: entry.row
        }
    }

    Repeater {
        id: cards
        onItemAdded: (index, added) => entry.item = added
        onItemRemoved: (index, removed) => {
            if (entry.item === removed)
                entry.item = null
        }
        model: entry.isAction ? 1 : 0
        delegate: TranscriptAction {
            width: entry.width
            text: entry.text
            active: entry.active
            hasError: entry.hasError
            singleCommand: entry.singleCommand
            iconName: entry.icon
            actionCount: entry.actionCount
            actions: entry.actions
            find: entry.find
            row: entry.row
        }
    }
}
