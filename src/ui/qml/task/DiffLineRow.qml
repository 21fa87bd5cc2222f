import QtQuick
import Orvane

// One line of a diff: the old and the new line number, the sign and the text.
Rectangle {
    id: row

    required property int kind
    required property int oldLine
    required property int newLine
    required property string text
    property real numberWidth: 60
    // The find whose matches are marked, and this line's row in its "diff" source.
    property TaskFind find: null
    property int findRow: -1
    readonly property bool marked: !!find && find.revision >= 0
                                   && find.matchCountAt("diff", findRow, -1, "text") > 0

    readonly property bool added: kind === DiffLineModel.Added
    readonly property bool removed: kind === DiffLineModel.Removed
    readonly property bool hunk: kind === DiffLineModel.Hunk
    readonly property bool note: kind === DiffLineModel.Note

    height: 22
    color: added ? Theme.alpha(Theme.success, 0.13)
         : removed ? Theme.alpha(Theme.danger, 0.13)
         : hunk ? Theme.accentSoft
         : note ? Theme.surfaceMuted : Theme.transparent
    Accessible.role: Accessible.ListItem
    Accessible.name: (added ? "добавлено: " : removed ? "удалено: " : "") + text

    Text {
        id: oldNumber
        width: row.numberWidth
        height: parent.height
        rightPadding: 8
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        text: row.oldLine > 0 ? row.oldLine : ""
        font: Theme.codeFont
        color: Theme.textFaint
    }
    Text {
        id: newNumber
        x: row.numberWidth
        width: row.numberWidth
        height: parent.height
        rightPadding: 8
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        text: row.newLine > 0 ? row.newLine : ""
        font: Theme.codeFont
        color: Theme.textFaint
    }
    Text {
        id: sign
        x: row.numberWidth * 2
        width: 18
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: row.added ? "+" : row.removed ? "−" : ""
        font: Theme.codeFont
        color: row.added ? Theme.success : Theme.danger
    }
    Text {
        x: row.numberWidth * 2 + 18
        width: parent.width - x - 8
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        // Marked, it is rich text, which does not elide: it is clipped.
        text: row.marked && row.find.revision >= 0 ? row.find.markedText("diff", row.findRow, -1, "text", row.text) : row.text
        textFormat: row.marked ? Text.RichText : Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        clip: row.marked
        font: row.note ? Theme.bodySmallFont : Theme.codeFont
        color: row.hunk ? Theme.accent : row.note ? Theme.textMuted : Theme.text
    }
}
