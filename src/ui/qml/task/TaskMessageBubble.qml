import QtQuick
import Orvane

// One message of the conversation: the user's on the right, plain; every
// other on the left on the surface, rendered from Markdown, with a button that
// copies the reply. An empty text (a reply that held only engine noise)
// draws nothing and takes no room. The rendered reply and the size of the
// text come from the model (MessageLayoutModel), measured off the UI thread:
// until a long reply is ready its bubble keeps the room it will take, and a
// long reply goes into its text item a piece at a time, so that a bubble
// built while the list scrolls costs its frame a piece, not the whole reply.
Item {
    id: bubble

    required property string text
    required property bool isUser
    required property string role
    // From MessageLayoutModel: the reply's HTML ("" until rendered) and the
    // text's size, exact once `measured`, an estimate of the height before.
    required property string richText
    // The same reply in pieces that add up to it (one for a short reply).
    required property list<string> richPieces
    required property real bodyWidth
    required property real bodyHeight
    required property bool measured
    // Plain text: a user's, or a reply past the Markdown limit.
    required property bool plainText

    readonly property bool empty: text.trim().length === 0
    readonly property int maxBubbleWidth: 760
    readonly property int horizontalPadding: 16
    readonly property int verticalPadding: 11
    // The check mark after a copy, for a moment.
    property bool copied: false
    // A long plain text goes into the text item a slice at a time, one slice
    // per turn of the event loop: laying out a megabyte at once would stall
    // the window. The bubble keeps its measured or estimated size meanwhile.
    // The last message also shows its last slice at the bottom at once, which
    // is what the list shows first, until the text item holds it all. (Filling
    // from the end instead would rebuild the whole text's nodes each slice.)
    readonly property int sliceLength: 16000
    readonly property bool sliced: plainText && text.length > sliceLength
    // Kept from the bubble's creation (see onCompleted): a message added
    // below later does not change a filling text.
    property bool fromEnd: sliced && !!ListView.view && index === ListView.view.count - 1
    readonly property string head: !plainText ? "" : !sliced ? text : Markdown.asOneBlock(text.slice(0, sliceEnd(0)))
    readonly property string tail: fromEnd ? Markdown.asOneBlock(text.slice(sliceStart(text.length))) : ""
    // How much of the text the text item holds.
    property int filledLength: 0
    // A reply in pieces: the text item starts with the first, the others
    // follow, as the shared fill budget allows. Pieces matter while the list
    // scrolls: a bubble built at rest (a task opened, a new message at the
    // end) takes its reply whole, as it is shown whole in its first frame.
    readonly property bool fillWhole: !Markdown.scrolledLately() // once, at creation
    readonly property bool pieced: !plainText && !fillWhole && !marked && richPieces.length > 1
    property int filledPieces: 0
    readonly property bool fillDone: (!sliced || filledLength >= text.length)
                                     && (!pieced || filledPieces >= richPieces.length)

    required property int index

    // The find whose matches are marked ("messages" source, this row). A text
    // filled by slices is too long to mark.
    property TaskFind find: null
    readonly property bool marked: !!find && find.revision >= 0 && !empty && !sliced && filled
                                   && find.matchCountAt("messages", index, -1, "text") > 0
    // The text item, for a view to find a position in.
    readonly property alias textItem: body

    // Where the slice from `start` ends: after a line break where there is one.
    function sliceEnd(start: int): int {
        const end = Math.min(text.length, start + sliceLength)
        if (end >= text.length)
            return end
        const lineEnd = text.lastIndexOf("\n", end - 1)
        return lineEnd >= start ? lineEnd + 1 : end
    }

    // Where the slice that ends at `end` starts: after a line break where there is one.
    function sliceStart(end: int): int {
        const start = Math.max(0, end - sliceLength)
        if (start === 0)
            return 0
        const lineEnd = text.indexOf("\n", start - 1)
        return lineEnd >= 0 && lineEnd + 1 < end ? lineEnd + 1 : start
    }

    function fillNext() {
        if (fillDone) {
            filler.stop()
            return
        }
        if (pieced) {
            Markdown.appendHtml(body.textDocument, richPieces[filledPieces])
            filledPieces = filledPieces + 1
            return
        }
        const end = sliceEnd(filledLength)
        Markdown.appendText(body.textDocument, text.slice(filledLength, end))
        filledLength = end
    }

    function startFill() {
        filledLength = head.length
        // Pieces in already (the reply came again, the same or new): the text
        // item starts again from the first.
        if (pieced && filledPieces > 1)
            Markdown.restartHtml(body.textDocument, richPieces[0])
        filledPieces = 1
        if (!fillDone)
            filler.start()
    }

    Component.onCompleted: {
        fromEnd = fromEnd // ends the binding, keeps its value
        startFill()
    }
    onHeadChanged: {
        // The text item starts again from the new head; the slices follow
        // once it holds it.
        filler.stop()
        fillRestart.restart()
    }
    onRichPiecesChanged: {
        filler.stop()
        fillRestart.restart()
    }
    // Marks come and go on the whole reply; unmarked, it fills again from its first piece.
    onMarkedChanged: {
        filler.stop()
        fillRestart.restart()
    }

    // The reply's text as the user reads it, on the clipboard.
    function copyReply() {
        while (!fillDone)
            fillNext()
        body.selectAll()
        body.copy()
        body.deselect()
        // Off and on: the check mark's timer starts again.
        copied = false
        copied = true
    }

    // The text item shows its text: a user's at once, a reply once rendered.
    readonly property bool filled: plainText || richPieces.length > 0

    visible: !empty
    implicitHeight: empty ? 0 : column.height + 14

    Accessible.role: Accessible.ListItem
    Accessible.name: (isUser ? "Вы: " : "Orvane: ") + text.slice(0, 200)
    Accessible.ignored: empty

    // A timer, not Qt.callLater: a call left for a bubble the list has
    // destroyed meanwhile crashes Qt 6.4.
    Timer {
        id: fillRestart
        interval: 0
        onTriggered: bubble.startFill()
    }

    Timer {
        id: filler
        interval: 1
        repeat: true
        onTriggered: {
            if (Markdown.mayFill())
                bubble.fillNext()
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 2

        Item {
            width: parent.width
            height: box.height

            BubbleShape {
                id: box
                objectName: "bubbleBox"
                readonly property real textRoom: Math.min(bubble.maxBubbleWidth, bubble.width) - 2 * bubble.horizontalPadding

                x: bubble.isUser ? parent.width - width : 0
                width: body.width + 2 * bubble.horizontalPadding
                // The measured (or estimated) height holds the bubble's place
                // before its text is in.
                height: (bubble.measured || !bubble.filled || !bubble.fillDone ? bubble.bodyHeight : body.height)
                        + 2 * bubble.verticalPadding
                speakerRight: bubble.isUser
                fill: bubble.isUser ? Theme.userBubble : Theme.surface
                stroke: bubble.isUser ? Theme.userBubbleBorder : Theme.border
            }

            TextEdit {
                id: body
                objectName: "bubbleText"
                x: box.x + bubble.horizontalPadding
                y: bubble.verticalPadding
                // Never from implicitWidth: asking it would lay the text out twice.
                width: Math.max(0, bubble.measured ? Math.min(box.textRoom, bubble.bodyWidth) : box.textRoom)
                visible: !bubble.empty
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: bubble.plainText && !bubble.marked ? TextEdit.PlainText : TextEdit.RichText
                // The palette's own colours, not the animated ones: a theme
                // switch renders each reply once, not once per frame.
                // From one role alone (a short reply's one piece is its whole
                // HTML): both arriving would lay the reply out twice. A marked
                // reply is whole.
                text: bubble.empty ? ""
                    : bubble.marked && bubble.find.revision >= 0 ? (bubble.plainText
                                       ? bubble.find.markedText("messages", bubble.index, -1, "text", bubble.text)
                                       : bubble.find.markedHtml("messages", bubble.index, -1, "text", bubble.richText))
                    : bubble.plainText ? bubble.head
                    : bubble.fillWhole ? bubble.richText : bubble.richPieces[0] ?? ""
                font: Theme.bodyFont
                color: bubble.isUser ? Theme.userBubbleText : Theme.text
                selectionColor: bubble.isUser ? Theme.alpha(Theme.userBubbleText, 0.3) : Theme.alpha(Theme.accent, 0.3)
                selectedTextColor: bubble.isUser ? Theme.userBubbleText : Theme.text

                Accessible.role: Accessible.StaticText
                Accessible.name: bubble.text

                onTextChanged: {
                    if (!bubble.plainText)
                        Markdown.drawTablesWhole(body)
                }

                // Where the block quotes' bars go, once the text is laid out.
                readonly property var quoteBars: {
                    contentHeight
                    width
                    return bubble.plainText || bubble.empty ? [] : Markdown.quoteBars(textDocument)
                }

                Repeater {
                    model: body.quoteBars
                    Rectangle {
                        required property rect modelData
                        x: modelData.x
                        y: modelData.y
                        width: modelData.width
                        height: modelData.height
                        radius: width / 2
                        color: Theme.accent
                    }
                }
            }

            // The last slice of a long last message, at the bottom of its room,
            // while the text item above still fills.
            Loader {
                active: bubble.tail.length > 0 && !bubble.fillDone
                x: body.x
                y: box.height - bubble.verticalPadding - height
                width: body.width
                sourceComponent: TextEdit {
                    objectName: "bubbleTail"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: bubble.tail
                    font: Theme.bodyFont
                    color: bubble.isUser ? Theme.userBubbleText : Theme.text
                    selectionColor: body.selectionColor
                    selectedTextColor: body.selectedTextColor
                }
            }
        }

        // Only replies have the button: a user's row builds none.
        Loader {
            active: !bubble.isUser
            visible: active
            sourceComponent: IconButton {
                objectName: "copyButton"
                implicitWidth: 28
                implicitHeight: 28
                iconSize: 16
                iconName: bubble.copied ? "check" : "content_copy"
                iconColor: bubble.copied ? Theme.success : (hovered ? Theme.textMuted : Theme.textFaint)
                tooltip: "Копировать ответ"
                onClicked: bubble.copyReply()

                Timer {
                    running: bubble.copied
                    interval: 1500
                    onTriggered: bubble.copied = false
                }
            }
        }
    }
}
