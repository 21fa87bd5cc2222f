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

    property bool outputExpanded: false
    // More than 12 lines of its own, or fewer that wrap to more: folded, the
    // text cuts itself; unfolded, it draws more than 12.
    readonly property bool foldable: outputLineCount > 12 || outputText.truncated
                                     || (outputExpanded && outputText.lineCount > 12)
    // Folded, only the head is laid out: 12 lines and one more, so that the
    // text knows it is cut.
    readonly property string shownOutput: outputExpanded || outputLineCount <= 12 ? output : outputHead

    implicitHeight: content.implicitHeight + 16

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

        Text {
            objectName: "actionTitle"
            width: parent.width
            text: detailBox.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: detailBox.hasCommand ? Theme.codeFont : Theme.labelSmallFont
            color: detailBox.isError ? Theme.danger : Theme.text
        }

        // A file action's detail is often its title already.
        Text {
            visible: detailBox.detail.length > 0 && detailBox.detail !== detailBox.title
            width: parent.width
            text: detailBox.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }

        Rectangle {
            objectName: "outputBox"
            visible: detailBox.shownOutput.length > 0
            width: parent.width
            height: visible ? outputText.height + 16 + (moreButton.visible ? moreButton.height + 4 : 0) : 0
            radius: 6
            color: Theme.terminal

            Text {
                id: outputText
                objectName: "outputText"
                x: 10
                y: 8
                width: parent.width - 20
                text: detailBox.shownOutput
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: detailBox.outputExpanded ? undefined : 12
                elide: Text.ElideRight
                font: Theme.codeFont
                color: Theme.onPrimary
                opacity: 0.88

                Accessible.role: Accessible.StaticText
                Accessible.name: "Вывод: " + text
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
