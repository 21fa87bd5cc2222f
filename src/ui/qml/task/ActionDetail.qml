import QtQuick
import Orvane

// One action of an expanded group: what was done, where, and the command's
// output in a terminal box, in its own lines. Folded, it shows at most 12
// drawn lines (a long line wraps and counts as the lines it takes), the last
// cut with an ellipsis, until the user asks for all of it.
Item {
    id: detailBox

    required property string title
    required property bool hasCommand
    required property string detail
    required property string output
    required property string outputHead
    required property int outputLineCount
    required property bool isError

    // The find whose matches are marked, and where this action sits in it.
    property TaskFind find: null
    property int findRow: -1
    property int findChildRow: -1

    property bool outputExpanded: false
    // More than 12 lines of its own, or fewer that wrap to more: folded, the
    // text cuts itself; unfolded, it draws more than 12.
    readonly property bool foldable: outputLineCount > 12 || outputText.truncated
                                     || (outputExpanded && outputText.lineCount > 12)
    // Folded, only the head is laid out: 12 lines and one more, so that the
    // text knows it is cut.
    readonly property string shownOutput: outputExpanded || outputLineCount <= 12 ? output : outputHead

    implicitHeight: content.implicitHeight + 16

    // Opens the whole output when a find's match (`piece`, as
    // TaskFind.currentPiece gives it) lies past what the folded box shows;
    // returns the text item that holds the match.
    function reveal(piece: var): Item {
        if (piece.role === "output") {
            if (foldable && !outputExpanded && (piece.line >= 12 || piece.start + piece.length > outputHead.length))
                outputExpanded = true
            return outputText
        }
        return piece.role === "detail" ? detailText : titleText
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: detail.length > 0 ? title + ", " + detail : title

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.surfaceMuted
    }

    Column {
        id: content
        x: 10
        y: 8
        width: parent.width - 20
        spacing: 4

        // Whole, wrapping, so that a long command can be read and copied.
        SelectableText {
            id: titleText
            objectName: "actionTitle"
            width: parent.width
            plain: detailBox.title
            wrapMode: detailBox.hasCommand ? TextEdit.WrapAnywhere : TextEdit.Wrap
            find: detailBox.find
            findSource: "transcript"
            findRow: detailBox.findRow
            findChildRow: detailBox.findChildRow
            findRole: "title"
            font: detailBox.hasCommand ? Theme.codeFont : Theme.labelSmallFont
            color: detailBox.isError ? Theme.danger : Theme.text
            Accessible.ignored: true
        }

        // A file action's detail is often its title already.
        SelectableText {
            id: detailText
            objectName: "actionDetail"
            visible: detailBox.detail.length > 0 && detailBox.detail !== detailBox.title
            width: parent.width
            plain: detailBox.detail
            find: detailBox.find
            findSource: "transcript"
            findRow: detailBox.findRow
            findChildRow: detailBox.findChildRow
            findRole: "detail"
            font: Theme.bodySmallFont
            color: Theme.textMuted
            Accessible.ignored: true
        }

        Rectangle {
            objectName: "outputBox"
            visible: detailBox.shownOutput.length > 0
            width: parent.width
            height: visible ? outputText.height + 16 + (moreButton.visible ? moreButton.height + 4 : 0) : 0
            radius: 6
            color: Theme.terminal

            TextEdit {
                id: outputMeasure
                visible: false
                width: outputText.width
                text: detailBox.outputExpanded ? "" : detailBox.shownOutput
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                font: Theme.codeFont
            }

            SelectableText {
                id: outputText
                objectName: "outputText"
                x: 10
                y: 8
                width: parent.width - 20
                // Folded, at most 12 drawn lines, the last cut with an ellipsis.
                plain: truncated ? detailBox.shownOutput.slice(0, Math.max(0, cutAt - 1)) + "…"
                                 : detailBox.shownOutput
                find: detailBox.find
                findSource: "transcript"
                findRow: detailBox.findRow
                findChildRow: detailBox.findChildRow
                findRole: "output"
                wrapMode: TextEdit.WrapAnywhere
                selectionColor: Theme.alpha(Theme.onPrimary, 0.3)
                // A text edit has no line limit of its own: where the 12th drawn
                // line of the folded text ends, read off an unseen copy.
                readonly property int cutAt: !detailBox.outputExpanded && outputMeasure.lineCount > 12
                                             && outputMeasure.width > 0
                                             ? outputMeasure.positionAt(outputMeasure.width - 1,
                                                                        outputMeasure.contentHeight
                                                                        / outputMeasure.lineCount * 11.5)
                                             : -1
                readonly property bool truncated: cutAt >= 0
                font: Theme.codeFont
                color: Theme.onPrimary
                opacity: 0.88

                Accessible.name: "Вывод: " + plain
            }

            Text {
                id: moreButton
                objectName: "outputToggle"
                visible: detailBox.foldable
                anchors.left: outputText.left
                anchors.top: outputText.bottom
                anchors.topMargin: 4
                // The count is of its own lines, which says nothing when a few long ones wrap.
                text: detailBox.outputExpanded ? "Свернуть вывод"
                                               : detailBox.outputLineCount > 12
                                                 ? "Показать весь вывод ("
                                                   + Format.plural(detailBox.outputLineCount, "строка", "строки",
                                                                   "строк") + ")"
                                                 : "Показать весь вывод"
                font: Theme.labelSmallFont
                color: Theme.onPrimary
                opacity: toggleArea.containsMouse ? 1 : 0.7

                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: detailBox.outputExpanded = !detailBox.outputExpanded

                MouseArea {
                    id: toggleArea
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: detailBox.outputExpanded = !detailBox.outputExpanded
                }
            }
        }
    }
}
