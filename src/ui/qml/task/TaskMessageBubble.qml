import QtQuick
import Orvane

// One message of the conversation: the user's on the right, plain; every
// other on the left on the surface, rendered from Markdown, with a button that
// copies the reply. An empty text (a reply that held only engine noise)
// draws nothing and takes no room.
Item {
    id: bubble

    required property string text
    required property bool isUser
    required property string role

    readonly property bool empty: text.trim().length === 0
    readonly property int maxBubbleWidth: 760
    readonly property int horizontalPadding: 16
    readonly property int verticalPadding: 11
    // The check mark after a copy, for a moment.
    property bool copied: false

    // The reply's text as the user reads it, on the clipboard.
    function copyReply() {
        body.selectAll()
        body.copy()
        body.deselect()
        copied = true
        copiedReset.restart()
    }

    visible: !empty
    implicitHeight: empty ? 0 : column.height + 14

    Accessible.role: Accessible.ListItem
    Accessible.name: (isUser ? "Вы: " : "Orvane: ") + text.slice(0, 200)
    Accessible.ignored: empty

    Timer {
        id: copiedReset
        interval: 1500
        onTriggered: bubble.copied = false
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
                height: body.height + 2 * bubble.verticalPadding
                speakerRight: bubble.isUser
                fill: bubble.isUser ? Theme.userBubble : Theme.surface
                stroke: bubble.isUser ? Theme.userBubbleBorder : Theme.border
            }

            TextEdit {
                id: body
                objectName: "bubbleText"
                x: box.x + bubble.horizontalPadding
                y: bubble.verticalPadding
                width: Math.max(0, Math.min(box.textRoom, Math.ceil(implicitWidth)))
                visible: !bubble.empty
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: bubble.isUser ? TextEdit.PlainText : TextEdit.RichText
                // The palette's own colours, not the animated ones: a theme
                // switch renders each reply once, not once per frame.
                text: bubble.empty ? "" : bubble.isUser ? bubble.text
                    : Markdown.toHtml(bubble.text, Theme.palette.accent, Theme.palette.accentSoft,
                                      Theme.palette.terminal, Theme.onPrimary, Theme.palette.border,
                                      Theme.monoFontFamily)
                font: Theme.bodyFont
                color: bubble.isUser ? Theme.userBubbleText : Theme.text
                selectionColor: bubble.isUser ? Theme.alpha(Theme.userBubbleText, 0.3) : Theme.alpha(Theme.accent, 0.3)
                selectedTextColor: bubble.isUser ? Theme.userBubbleText : Theme.text

                Accessible.role: Accessible.StaticText
                Accessible.name: bubble.text

                // Where the block quotes' bars go, once the text is laid out.
                readonly property var quoteBars: {
                    contentHeight
                    width
                    return bubble.isUser || bubble.empty ? [] : Markdown.quoteBars(textDocument)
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
        }

        IconButton {
            objectName: "copyButton"
            visible: !bubble.isUser
            implicitWidth: 28
            implicitHeight: 28
            iconSize: 16
            iconName: bubble.copied ? "check" : "content_copy"
            iconColor: bubble.copied ? Theme.success : (hovered ? Theme.textMuted : Theme.textFaint)
            tooltip: "Копировать ответ"
            Accessible.ignored: !visible
            onClicked: bubble.copyReply()
        }
    }
}
