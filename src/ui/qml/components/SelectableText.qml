import QtQuick
import Orvane

// Read-only text that the mouse selects and Ctrl+C copies, as the message
// bubbles are. Given a find, the matches of its text are marked; the text is
// then shown as rich text, and `plain` stays what is selected and read out.
TextEdit {
    id: label

    // The text as it is.
    property string plain
    // Where the text sits among the find's sources (see TaskFind.rangesAt).
    property TaskFind find: null
    property string findSource
    property int findRow: -1
    property int findChildRow: -1
    property string findRole: "text"

    readonly property bool marked: !!find && find.revision >= 0 && plain.length > 0
                                   && find.matchCountAt(findSource, findRow, findChildRow, findRole) > 0

    // Read again whenever the marks move (the current match among them).
    text: marked && find.revision >= 0 ? find.markedText(findSource, findRow, findChildRow, findRole, plain) : plain
    textFormat: marked ? TextEdit.RichText : TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font: Theme.bodyFont
    color: Theme.text
    selectionColor: Theme.alpha(Theme.accent, 0.3)
    selectedTextColor: color

    Accessible.role: Accessible.StaticText
    Accessible.name: plain
}
