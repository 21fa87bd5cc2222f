import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The log viewer dialog over a real LogViewer and a log file of its own,
// small blocks so that a selection can run from one into the next.
Item {
    id: root
    width: 1000
    height: 760

    Component {
        id: fixtureComponent
        LogViewerFixture {}
    }

    Component {
        id: dialogComponent
        LogViewerDialog {}
    }

    TestCase {
        name: "LogViewer"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        // A log of 60 lines, several blocks long.
        function logText() {
            let text = ""
            for (let i = 0; i < 60; ++i)
                text += "[2027-01-04T10:00:" + String(i).padStart(2, "0") + "] INFO  line " + i + " ёлка\n"
            return text
        }

        function openDialog(text) {
            const fixture = createTemporaryObject(fixtureComponent, root)
            verify(fixture.write(text))
            const dialog = createTemporaryObject(dialogComponent, root, { viewer: fixture.viewer })
            dialog.open()
            tryCompare(dialog, "opened", true)
            if (text.length > 0)
                tryCompare(fixture.viewer, "empty", false)
            return { fixture: fixture, dialog: dialog, lines: child(dialog.contentItem, "logLines"),
                     selector: child(dialog.contentItem, "logSelector") }
        }

        function blockAt(lines, index) {
            tryVerify(() => lines.itemAtIndex(index) !== null, 5000, "block " + index)
            return lines.itemAtIndex(index)
        }

        function test_copy_all_takes_every_block() {
            const t = openDialog(logText())
            verify(t.fixture.viewer.blocks.rowCount() > 2)
            const copyAll = child(t.dialog.contentItem, "copyAllButton")
            compare(copyAll.text, "Скопировать всё")
            verify(copyAll.enabled)
            t.fixture.setClipboard("")
            mouseClick(copyAll)
            compare(t.fixture.clipboard(), logText())
            compare(copyAll.iconName, "check")

            // Nothing to copy in an empty log.
            child(t.dialog.header, "clearLogsButton").clicked()
            verify(t.fixture.viewer.empty)
            verify(!copyAll.enabled)
            t.dialog.close()
        }

        // A drag from the second line of the first block into the second
        // block selects in both, and Ctrl+C copies the text between, line
        // end included; Ctrl+A then takes the whole log.
        function test_selection_runs_across_blocks() {
            const t = openDialog(logText())
            const first = blockAt(t.lines, 0)
            const second = blockAt(t.lines, 1)
            const lineHeight = first.contentHeight / first.lineCount
            const from = t.selector.mapFromItem(first, first.leftPadding + 1, first.topPadding + lineHeight * 1.5)
            const to = t.selector.mapFromItem(second, second.leftPadding + 40, second.topPadding + lineHeight * 0.5)
            mousePress(t.selector, from.x, from.y)
            mouseMove(t.selector, (from.x + to.x) / 2, (from.y + to.y) / 2)
            mouseMove(t.selector, to.x, to.y)
            mouseRelease(t.selector, to.x, to.y)

            const start = first.positionAt(first.leftPadding + 1, first.topPadding + lineHeight * 1.5)
            const end = second.positionAt(second.leftPadding + 40, second.topPadding + lineHeight * 0.5)
            verify(start > 0 && end > 0)
            compare(first.selectedText, first.text.substring(start))
            compare(second.selectedText, second.text.substring(0, end))

            t.fixture.setClipboard("")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            const expected = logText().substring(start, first.length + 1 + end)
            compare(t.fixture.clipboard(), expected)
            compare(expected.charAt(first.length - start), "\n")

            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(t.fixture.clipboard(), logText().substring(0, logText().length - 1))

            // The bin empties the panel and the selection with it.
            child(t.dialog.header, "clearLogsButton").clicked()
            verify(!t.lines.hasSelection)
            t.dialog.close()
        }

        // A double click selects the word under the pointer; a click drops
        // the selection.
        function test_double_click_selects_a_word() {
            const t = openDialog(logText())
            const first = blockAt(t.lines, 0)
            const text = first.text
            const word = text.indexOf("INFO")
            const rect = first.positionToRectangle(word + 1)
            const point = t.selector.mapFromItem(first, rect.x + 1, rect.y + rect.height / 2)
            mouseDoubleClickSequence(t.selector, point.x, point.y)
            compare(first.selectedText, "INFO")
            t.fixture.setClipboard("")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(t.fixture.clipboard(), "INFO")

            mouseClick(t.selector, point.x, point.y)
            verify(!t.lines.hasSelection)
            compare(first.selectedText, "")
            t.dialog.close()
        }
    }
}
