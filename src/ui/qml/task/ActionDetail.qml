import QtQuick
import Orvane

// One action of an expanded group: what was done, where, and the command's
// output in a terminal box, in its own lines. Folded, it shows its first 12
// lines (long ones wrap) until the user asks for all of it.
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
    readonly property bool foldable: outputLineCount > 12
    readonly property string shownOutput: outputExpanded || !foldable ? output : outputHead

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
                text: detailBox.outputExpanded ? "Свернуть вывод"
                                               : "Показать весь вывод ("
                                                 + Format.plural(detailBox.outputLineCount, "строка", "строки",
                                                                 "строк") + ")"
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
