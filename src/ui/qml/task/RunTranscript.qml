pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// A run as a transcript: the header, then the agent's paragraphs, action
// groups and error lines. Rows follow the model one by one, so a card keeps
// its expanded state while the run grows below it.
Item {
    id: view

    required property TranscriptModel transcript
    // Marks its matches in the rows, when given.
    property TaskFind find: null

    readonly property int maxContentWidth: 760

    implicitWidth: maxContentWidth
    implicitHeight: column.implicitHeight

    Accessible.role: Accessible.List
    Accessible.name: "Ход запуска: " + transcript.headerLabel

    // The action card of a row, or null for paragraphs and errors.
    function cardAt(row: int): Item {
        const entry = rows.itemAt(row)
        return entry && entry.kind === TranscriptModel.Action ? entry.item : null
    }

    // The row's item: its paragraph or its card.
    function itemAt(row: int): Item {
        const entry = rows.itemAt(row)
        return entry ? entry.item : null
    }

    function setExpanded(row: int, expanded: bool) {
        const card = cardAt(row)
        if (card)
            card.expanded = expanded
    }

    Column {
        id: column
        width: Math.min(view.width, view.maxContentWidth)
        spacing: 12

        RunHeader {
            label: view.transcript.headerLabel
            working: view.transcript.running
            stallNote: view.transcript.stallNote
        }

        TranscriptText {
            objectName: "emptyText"
            width: column.width
            visible: view.transcript.count === 0
            text: view.transcript.emptyText
        }

        Repeater {
            id: rows
            model: view.transcript
            delegate: TranscriptEntry {
                required property int index
                objectName: "entry_" + index
                width: column.width
                find: view.find
                row: index
            }
        }
    }
}
