import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 900
    height: 400

    // A real transcript with a folded command output, searched by a real TaskFind.
    Component {
        id: barComponent
        FindBar {
            width: 600
            find: TaskFind {}

            property TranscriptModel transcript: TranscriptModel {}
            Component.onCompleted: find.addModel("transcript", transcript, ["text"], "actions",
                                                 ["title", "detail", "output"])
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "FindBar"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
        }

        function makeBar() {
            const bar = createTemporaryObject(barComponent, root)
            verify(bar)
            const t = bar.transcript
            t.appendEvent("thinking", "Думаю", "Соберу проект через make")
            t.appendEvent("running", "Команда: make", "", { category: "command", command: "make all" })
            t.appendEvent("running", "Вывод", "", { category: "command_output", output: "make: ёлка готова\nmake: done" })
            t.appendEvent("done", "Готово")
            return bar
        }

        function type(bar, text) {
            const field = findChild(bar, "findField")
            mouseClick(field)
            verify(field.activeFocus)
            for (const c of text) {
                keyClick(c)
            }
            return field
        }

        function test_controls_are_named() {
            const bar = makeBar()
            compare(findChild(bar, "findField").Accessible.name, "Найти в задаче")
            compare(findChild(bar, "findField").placeholderText, "Найти в задаче")
            const previous = findChild(bar, "findPrevious")
            const next = findChild(bar, "findNext")
            const close = findChild(bar, "findClose")
            compare(previous.Accessible.name, "Предыдущее")
            compare(next.Accessible.name, "Следующее")
            compare(close.Accessible.name, "Закрыть поиск")
            // The tooltips name the keys.
            verify(previous.tooltip.indexOf("Shift+Enter") >= 0)
            verify(next.tooltip.indexOf("F3") >= 0)
            verify(close.tooltip.indexOf("Esc") >= 0)
            // Nothing to step through before a query.
            verify(!previous.enabled)
            verify(!next.enabled)
            verify(!findChild(bar, "findCount").visible)
        }

        function test_typing_counts_and_keys_step() {
            const bar = makeBar()
            type(bar, "make")
            compare(bar.find.query, "make")
            const count = findChild(bar, "findCount")
            // The paragraph, the folded command and both output lines.
            compare(count.text, "1 из 4")
            compare(bar.find.currentPiece.source, "transcript")
            compare(bar.find.currentPiece.row, 0)

            keyClick(Qt.Key_Return)
            compare(count.text, "2 из 4")
            compare(bar.find.currentPiece.child, 0)
            compare(bar.find.currentPiece.role, "title")
            keyClick(Qt.Key_Enter)
            compare(count.text, "3 из 4")
            compare(bar.find.currentPiece.role, "output")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(count.text, "2 из 4")
            keyClick(Qt.Key_F3)
            keyClick(Qt.Key_F3)
            compare(count.text, "4 из 4")
            // Past the last one it wraps, both ways.
            keyClick(Qt.Key_F3)
            compare(count.text, "1 из 4")
            keyClick(Qt.Key_F3, Qt.ShiftModifier)
            compare(count.text, "4 из 4")
        }

        function test_buttons_step() {
            const bar = makeBar()
            type(bar, "make")
            mouseClick(findChild(bar, "findNext"))
            compare(bar.find.current, 2)
            mouseClick(findChild(bar, "findPrevious"))
            mouseClick(findChild(bar, "findPrevious"))
            compare(bar.find.current, 4)
        }

        function test_e_finds_yo_and_nothing_is_said() {
            const bar = makeBar()
            const field = findChild(bar, "findField")
            field.text = "ЕЛКА"
            compare(findChild(bar, "findCount").text, "1 из 1")
            compare(bar.find.currentPiece.role, "output")
            compare(bar.find.currentPiece.start, 6)
            field.text = "ёжик"
            const count = findChild(bar, "findCount")
            compare(count.text, "Нет совпадений")
            compare(count.color, Theme.danger)
            verify(field.hasError)
            verify(!findChild(bar, "findNext").enabled)
            // Enter with nothing to go to does nothing.
            mouseClick(field)
            keyClick(Qt.Key_Return)
            compare(bar.find.current, 0)
        }

        function test_escape_closes_and_open_offers_the_query_again() {
            const bar = makeBar()
            const closed = createTemporaryObject(spyComponent, root, { target: bar, signalName: "closed" })
            const field = type(bar, "make")
            keyClick(Qt.Key_Escape)
            compare(closed.count, 1)
            // No marks stay behind a closed bar.
            compare(bar.find.query, "")
            compare(bar.find.count, 0)

            bar.open()
            verify(field.activeFocus)
            compare(field.text, "make")
            compare(field.selectedText, "make")
            compare(bar.find.count, 4)

            // The close button, with the focus on a button.
            mouseClick(findChild(bar, "findClose"))
            compare(closed.count, 2)
            compare(bar.find.query, "")
        }

        function test_a_live_run_adds_matches_behind_the_current_one() {
            const bar = makeBar()
            type(bar, "make")
            keyClick(Qt.Key_Return)
            compare(findChild(bar, "findCount").text, "2 из 4")
            bar.transcript.appendEvent("thinking", "Думаю", "Снова make")
            compare(findChild(bar, "findCount").text, "2 из 5")
            compare(bar.find.currentPiece.role, "title")
        }

        function test_a_query_set_outside_shows_in_the_field() {
            const bar = makeBar()
            bar.find.query = "ёлка"
            compare(findChild(bar, "findField").text, "ёлка")
            compare(findChild(bar, "findCount").text, "1 из 1")
        }

        function test_dark_theme_colours() {
            const bar = makeBar()
            Theme.dark = true
            compare(bar.color, Theme.surface)
            compare(bar.border.color, Theme.border)
            findChild(bar, "findField").text = "нет такого"
            compare(findChild(bar, "findCount").color, Theme.danger)
        }
    }
}
