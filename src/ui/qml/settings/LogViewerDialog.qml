pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// The application log, read again every two seconds while open; the bin
// empties it. The view keeps its place: it does not follow the end.
AppDialog {
    id: dialog

    // The viewer's state; the dialog makes its own unless one is given.
    property LogViewer viewer: LogViewer {}

    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    title: "Логи приложения"

    // A toolbar rather than a heading: the bin and the close button.
    header: RowLayout {
        spacing: 10
        Item {
            implicitWidth: 10
        }
        Icon {
            Layout.topMargin: 18
            name: "terminal"
            size: 22
            color: Theme.accent
        }
        Text {
            Layout.topMargin: 18
            Layout.fillWidth: true
            text: dialog.title
            font: Theme.titleSmallFont
            color: Theme.headingText
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconButton {
            objectName: "clearLogsButton"
            Layout.topMargin: 14
            iconName: "delete_outline"
            tooltip: "Очистить логи"
            onClicked: dialog.viewer.clear()
        }
        IconButton {
            objectName: "closeButton"
            Layout.topMargin: 14
            Layout.rightMargin: 14
            iconName: "close"
            // No tooltip by design; the name is for screen readers.
            Accessible.name: "Закрыть"
            onClicked: dialog.close()
        }
    }

    contentItem: Item {
        implicitWidth: 700
        implicitHeight: 500

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    objectName: "logPath"
                    Layout.fillWidth: true
                    text: dialog.viewer.path
                    elide: Text.ElideMiddle
                    font: Theme.bodySmallFont
                    color: Theme.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text.length > 0 ? text : "Лог не открыт"
                }

                // The whole log as shown, whatever blocks it is drawn in.
                OutlineButton {
                    id: copyAllButton
                    objectName: "copyAllButton"
                    property bool copied: false
                    implicitHeight: 32
                    horizontalPadding: 12
                    enabled: !dialog.viewer.empty
                    iconName: copied ? "check" : "content_copy"
                    tint: copied ? Theme.success : Theme.text
                    text: "Скопировать всё"
                    onClicked: {
                        dialog.viewer.copyAll()
                        // Off and on: the check mark's timer starts again.
                        copied = false
                        copied = true
                    }

                    Timer {
                        running: copyAllButton.copied
                        interval: 1500
                        onTriggered: copyAllButton.copied = false
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 12
                color: Theme.terminal

                Text {
                    objectName: "logEmpty"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 16
                    visible: dialog.viewer.empty
                    text: "Логи пока пусты..."
                    font: Theme.codeFont
                    color: Theme.lightPalette.textFaint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }

                // The start of a long log is not shown; a line says so.
                Text {
                    id: cutLine
                    objectName: "logCut"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    anchors.bottomMargin: 0
                    visible: dialog.viewer.cut && !dialog.viewer.empty
                    text: "Начало лога скрыто: показаны последние " + Math.round(dialog.viewer.shownLimit / 1048576) + " МБ."
                    elide: Text.ElideRight
                    font: Theme.codeFont
                    color: Theme.lightPalette.textFaint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }

                ListView {
                    id: lines
                    objectName: "logLines"

                    // The selection, which may span blocks: where the press
                    // began and where the pointer is now, each a block and a
                    // position in its text; -1 blocks: nothing selected.
                    property int anchorBlock: -1
                    property int anchorPosition: 0
                    property int focusBlock: -1
                    property int focusPosition: 0
                    readonly property bool hasSelection: anchorBlock >= 0 && focusBlock >= 0
                        && (anchorBlock !== focusBlock || anchorPosition !== focusPosition)
                    readonly property bool anchorFirst: anchorBlock < focusBlock
                        || (anchorBlock === focusBlock && anchorPosition <= focusPosition)
                    readonly property int firstBlock: anchorFirst ? anchorBlock : focusBlock
                    readonly property int firstPosition: anchorFirst ? anchorPosition : focusPosition
                    readonly property int lastBlock: anchorFirst ? focusBlock : anchorBlock
                    readonly property int lastPosition: anchorFirst ? focusPosition : anchorPosition

                    function clearSelection() {
                        anchorBlock = -1
                        focusBlock = -1
                    }
                    function selectRange(fromBlock: int, fromPosition: int, toBlock: int, toPosition: int) {
                        anchorBlock = fromBlock
                        anchorPosition = fromPosition
                        focusBlock = toBlock
                        focusPosition = toPosition
                    }
                    function selectAll() {
                        if (count > 0)
                            selectRange(0, 0, count - 1, 1 << 30)
                    }
                    function copySelection() {
                        if (hasSelection)
                            dialog.viewer.copyBetween(firstBlock, firstPosition, lastBlock, lastPosition)
                    }
                    // The block and position under a point of the list;
                    // points above or below the blocks go to their ends.
                    function positionAt(x: real, y: real): var {
                        if (count === 0)
                            return null
                        const inside = Math.max(0, Math.min(height - 1, y))
                        let row = indexAt(x + contentX, inside + contentY)
                        if (row < 0)
                            row = inside + contentY <= originY ? 0 : count - 1
                        const block = itemAtIndex(row)
                        if (!block)
                            return null
                        const local = mapToItem(block, x, y)
                        if (local.y < 0)
                            return { block: row, position: 0 }
                        if (local.y >= block.height)
                            return { block: row, position: block.length }
                        return { block: row, position: block.positionAt(local.x, local.y) }
                    }

                    anchors.fill: parent
                    anchors.topMargin: cutLine.visible ? cutLine.implicitHeight + 20 : 4
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    anchors.bottomMargin: 4
                    visible: !dialog.viewer.empty
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // Blocks off screen are not built; a long log costs what is shown.
                    cacheBuffer: 0
                    model: dialog.viewer.blocks
                    activeFocusOnTab: true
                    Accessible.role: Accessible.List
                    Accessible.name: "Строки лога"

                    T.ScrollBar.vertical: AppScrollBar {}

                    Keys.onPressed: event => {
                        if (event.matches(StandardKey.Copy)) {
                            lines.copySelection()
                            event.accepted = true
                        } else if (event.matches(StandardKey.SelectAll)) {
                            lines.selectAll()
                            event.accepted = true
                        }
                    }

                    // Emptied or read afresh: the positions mean nothing now.
                    // Blocks dropped from the front move the selection up.
                    Connections {
                        target: dialog.viewer.blocks
                        function onModelReset() {
                            lines.clearSelection()
                        }
                        function onRowsRemoved(parent, first, last) {
                            if (lines.anchorBlock < 0)
                                return
                            // An end in a dropped block moves to the start of what is left.
                            const gone = last - first + 1
                            const anchorLeft = lines.anchorBlock >= gone
                            const focusLeft = lines.focusBlock >= gone
                            lines.selectRange(anchorLeft ? lines.anchorBlock - gone : 0, anchorLeft ? lines.anchorPosition : 0,
                                         focusLeft ? lines.focusBlock - gone : 0, focusLeft ? lines.focusPosition : 0)
                        }
                    }

                    delegate: TextEdit {
                        id: block
                        required text
                        required property int index

                        // This block's part of the selection; -1: none, and
                        // an end of -2 runs to the block's end.
                        readonly property int selectedFrom: !lines.hasSelection || index < lines.firstBlock
                            || index > lines.lastBlock ? -1 : (index === lines.firstBlock ? lines.firstPosition : 0)
                        readonly property int selectedTo: selectedFrom < 0 ? -1
                            : (index === lines.lastBlock ? lines.lastPosition : -2)

                        function showSelection() {
                            if (selectedFrom < 0) {
                                if (selectionStart !== selectionEnd)
                                    block.deselect()
                                return
                            }
                            const from = Math.min(selectedFrom, length)
                            const to = selectedTo === -2 ? length : Math.min(selectedTo, length)
                            if (selectionStart !== from || selectionEnd !== to)
                                block.select(from, to)
                        }

                        width: ListView.view.width
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: index === 0 ? 8 : 0
                        readOnly: true
                        // The list's pointer area selects, across blocks.
                        selectByMouse: false
                        persistentSelection: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        font: Theme.codeFont
                        color: Theme.darkPalette.textSecondary
                        selectionColor: Theme.alpha(Theme.darkPalette.accent, 0.45)
                        selectedTextColor: Theme.onPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        onSelectedFromChanged: showSelection()
                        onSelectedToChanged: showSelection()
                        onTextChanged: dialog.viewer.setLineHeight(textDocument, 1.6)
                        Component.onCompleted: {
                            dialog.viewer.setLineHeight(textDocument, 1.6)
                            showSelection()
                        }
                    }
                }

                // Selects with the mouse from one block into the next, and
                // scrolls while the pointer is dragged past an edge. Wheel
                // events go on to the list. The scroll bar stays free.
                MouseArea {
                    id: selector
                    objectName: "logSelector"

                    property real dragX: 0
                    property real dragY: 0

                    function follow(x: real, y: real) {
                        dragX = x
                        dragY = y
                        const at = lines.positionAt(x, y)
                        if (at) {
                            lines.focusBlock = at.block
                            lines.focusPosition = at.position
                        }
                    }

                    anchors.fill: lines
                    anchors.rightMargin: 14
                    visible: lines.visible
                    acceptedButtons: Qt.LeftButton
                    cursorShape: Qt.IBeamCursor
                    preventStealing: true

                    onPressed: mouse => {
                        lines.forceActiveFocus()
                        const at = lines.positionAt(mouse.x, mouse.y)
                        if (!at) {
                            lines.clearSelection()
                            return
                        }
                        if (mouse.modifiers & Qt.ShiftModifier && lines.anchorBlock >= 0) {
                            follow(mouse.x, mouse.y)
                            return
                        }
                        lines.selectRange(at.block, at.position, at.block, at.position)
                        dragX = mouse.x
                        dragY = mouse.y
                    }
                    onPositionChanged: mouse => {
                        if (pressed)
                            follow(mouse.x, mouse.y)
                    }
                    onDoubleClicked: mouse => {
                        const at = lines.positionAt(mouse.x, mouse.y)
                        const block = at ? lines.itemAtIndex(at.block) : null
                        if (!block)
                            return
                        // The word under the pointer, as a text field selects it.
                        block.cursorPosition = at.position
                        block.selectWord()
                        lines.selectRange(at.block, block.selectionStart, at.block, block.selectionEnd)
                    }

                    Timer {
                        interval: 30
                        repeat: true
                        running: selector.pressed && (selector.dragY < 0 || selector.dragY > selector.height)
                        onTriggered: {
                            const step = selector.dragY < 0 ? selector.dragY : selector.dragY - selector.height
                            lines.contentY = Math.max(lines.originY, Math.min(lines.contentY + step,
                                lines.originY + lines.contentHeight - lines.height))
                            selector.follow(selector.dragX, selector.dragY)
                        }
                    }
                }
            }
        }
    }

    onOpened: viewer.active = true
    onClosed: viewer.active = false
}
