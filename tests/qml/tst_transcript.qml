import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 900
    height: 1200

    Component {
        id: transcriptComponent
        RunTranscript {
            width: 900
            transcript: TranscriptModel {}
        }
    }

    Component {
        id: actionDetailComponent
        ActionDetail {
            width: 700
            title: "make"
            hasCommand: true
            detail: ""
            output: ""
            outputHead: ""
            outputLineCount: 0
            isError: false
        }
    }

    // Reads the clipboard back.
    Component {
        id: pasteComponent
        TextEdit {
            textFormat: TextEdit.PlainText
        }
    }

    Component {
        id: stripComponent
        FocusStrip {
            width: 800
            focusState: FocusStripModel {}
        }
    }

    TestCase {
        name: "RunTranscript"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
        }

        function command(text) {
            return { category: "command", command: text }
        }

        function test_empty_run_shows_the_waiting_line() {
            const view = createTemporaryObject(transcriptComponent, root)
            verify(view)
            const empty = findChild(view, "emptyText")
            verify(empty.visible)
            compare(empty.text, "Готовлю локальный запуск.")
            compare(findChild(view, "headerLabel").text, "Последний запуск")
            compare(view.width, 900)
            verify(empty.width <= 760)
        }

        function test_collapsed_groups_build_no_actions() {
            const view = createTemporaryObject(transcriptComponent, root)
            const model = view.transcript
            model.appendEvent("running", "Команда: cat big.log", "", command("cat big.log"))
            model.appendEvent("running", "Результат", "", { category: "command_output", output: "строка\n".repeat(30000) })
            compare(model.count, 1)
            const card = view.cardAt(0)
            verify(card)
            compare(card.expanded, false)
            compare(card.builtActionCount, 0)
            compare(findChild(card, "groupTitle").text, "Выполнена 1 команда")

            mouseClick(findChild(card, "groupHeader"))
            compare(card.expanded, true)
            // The card grows once its column has laid the action out.
            tryVerify(() => card.height > 200)
            // Folded: its first 12 lines; unfolded: every line it keeps,
            // and a last one that says what was cut.
            const output = findChild(card, "outputText")
            verify(output)
            compare(output.lineCount, 12)
            const toggle = findChild(card, "outputToggle")
            verify(toggle.visible)
            verify(toggle.text.startsWith("Показать весь вывод ("), toggle.text)
            mouseClick(toggle)
            compare(toggle.text, "Свернуть вывод")
            verify(output.lineCount > 2000)
            verify(/… ещё \d+ строк(и|а)? не показан(ы|а)$/.test(output.text), output.text.slice(-60))

            mouseClick(findChild(card, "groupHeader"))
            compare(card.expanded, false)
            compare(card.builtActionCount, 0)
        }

        // The card takes its new height a turn after its action does; a
        // click below its old edge would miss.
        function clickOnceLaidOut(card, item) {
            tryVerify(() => item.mapToItem(card, 0, item.height).y <= card.height)
            mouseClick(item)
        }

        function numberedLines(count) {
            return Array.from({ length: count }, (_, i) => "строка " + (i + 1)).join("\n")
        }

        // Drawn lines count, not the output's own: a line too long for the
        // box wraps, and each line it takes counts towards the 12.
        function test_output_folds_at_twelve_drawn_lines_data() {
            return [
                { tag: "one long line", output: "x".repeat(4000), folds: true, toggle: "Показать весь вывод" },
                { tag: "a long line among short ones",
                  output: "cc -c main.c\n" + "x".repeat(3000) + "\n\tmake: *** [all] Error 1", folds: true,
                  toggle: "Показать весь вывод" },
                { tag: "twelve short lines", output: numberedLines(12), folds: false },
                { tag: "thirteen short lines", output: numberedLines(13), folds: true,
                  toggle: "Показать весь вывод (13 строк)" },
            ]
        }

        function test_output_folds_at_twelve_drawn_lines(data) {
            const view = createTemporaryObject(transcriptComponent, root)
            const model = view.transcript
            model.appendEvent("running", "Команда: make", "", command("make"))
            model.appendEvent("running", "Результат", "", { category: "command_output", output: data.output })
            view.setExpanded(0, true)
            const card = view.cardAt(0)
            tryVerify(() => findChild(card, "outputText") !== null)
            const output = findChild(card, "outputText")
            const toggle = findChild(card, "outputToggle")
            const lastLine = data.output.slice(data.output.lastIndexOf("\n") + 1)
            if (!data.folds) {
                verify(!toggle.visible)
                verify(!output.truncated)
                compare(output.lineCount, 12)
                compare(output.text, data.output)
                return
            }
            // Folded: 12 lines, the last one cut with an ellipsis.
            compare(output.lineCount, 12)
            verify(output.truncated)
            verify(toggle.visible)
            compare(toggle.text, data.toggle)
            const foldedHeight = output.height

            clickOnceLaidOut(card, toggle)
            compare(toggle.text, "Свернуть вывод")
            verify(!output.truncated)
            verify(output.lineCount > 12, output.lineCount)
            verify(output.height > foldedHeight)
            verify(output.text.endsWith(lastLine), output.text.slice(-40))

            clickOnceLaidOut(card, toggle)
            compare(toggle.text, data.toggle)
            compare(output.lineCount, 12)
            verify(output.truncated)
        }

        function test_output_toggle_counts_its_lines_data() {
            return [
                { tag: "21", n: 21, text: "Показать весь вывод (21 строка)" },
                { tag: "22", n: 22, text: "Показать весь вывод (22 строки)" },
                { tag: "25", n: 25, text: "Показать весь вывод (25 строк)" },
                { tag: "112", n: 112, text: "Показать весь вывод (112 строк)" },
            ]
        }

        function test_output_toggle_counts_its_lines(data) {
            const detail = createTemporaryObject(actionDetailComponent, root, { outputLineCount: data.n })
            compare(findChild(detail, "outputToggle").text, data.text)
        }

        function test_a_growing_run_keeps_cards_as_they_are() {
            const view = createTemporaryObject(transcriptComponent, root)
            const model = view.transcript
            model.running = true
            model.appendEvent("reading", "Orvane изучает проект", "main.cpp", { category: "read" })
            model.appendEvent("running", "Команда: make", "", command("make"))
            const card = view.cardAt(0)
            compare(findChild(card, "groupTitle").text, "Выполняется 2 действия")
            compare(card.active, true)
            view.setExpanded(0, true)
            model.appendEvent("running", "Результат", "", { category: "command_output", output: "ok" })
            model.appendEvent("thinking", "Orvane формирует ответ", "Собрал проект.")
            model.appendEvent("error", "Сборка упала", "exit 2")
            compare(model.count, 3)
            compare(view.cardAt(0), card)
            verify(card.expanded)
            compare(card.active, false)
            compare(findChild(card, "groupTitle").text, "Выполнена 1 команда")
            compare(view.cardAt(1), null)
            const error = findChild(view, "entry_2").item
            compare(error.text, "Сборка упала: exit 2")
            compare(error.textColor, Theme.danger)
        }

        function test_header_counts_and_notes_a_stall() {
            const view = createTemporaryObject(transcriptComponent, root)
            const model = view.transcript
            const start = new Date(2026, 2, 2, 10, 0, 0)
            model.appendEvent("running", "Команда: npm test", "", command("npm test"), start)
            model.now = new Date(2026, 2, 2, 10, 2, 5)
            model.running = true
            compare(findChild(view, "headerLabel").text, "Работает уже 2 мин 5 сек")
            const note = findChild(view, "stallNote")
            verify(note.visible)
            compare(note.text, "нет новых событий 2 мин 5 сек")
            model.lastEventAt = new Date(2026, 2, 2, 10, 1, 40)
            verify(!note.visible)
        }

        // A run with one of each text: a paragraph, an expanded command with
        // its detail and output, and an error line.
        function filledTranscript() {
            const view = createTemporaryObject(transcriptComponent, root)
            const model = view.transcript
            model.appendEvent("thinking", "Думаю", "Соберу проект через make")
            model.appendEvent("running", "Команда: make", "", { category: "command", command: "make all", cwd: "web" })
            model.appendEvent("running", "Вывод", "", { category: "command_output", output: "cc -c main.c\nmake: готово" })
            model.appendEvent("error", "Сборка упала", "exit 2")
            view.setExpanded(1, true)
            return view
        }

        function test_transcript_texts_select_and_copy_data() {
            return [
                { tag: "paragraph", row: 0, name: "paragraphText", text: "Соберу проект через make" },
                { tag: "action title", row: 1, name: "actionTitle", text: "make all" },
                { tag: "action detail", row: 1, name: "actionDetail", text: "в web" },
                { tag: "output", row: 1, name: "outputText", text: "cc -c main.c\nmake: готово" },
                { tag: "error line", row: 2, name: "paragraphText", text: "Сборка упала: exit 2" },
                { tag: "run header", row: -1, name: "headerLabel", text: "Последний запуск" },
            ]
        }

        // Dragged over with the mouse, as a person selects, then Ctrl+C.
        function test_transcript_texts_select_and_copy(data) {
            const view = filledTranscript()
            const holder = data.row < 0 ? view : findChild(view, "entry_" + data.row)
            const text = findChild(holder, data.name)
            verify(text, data.name)
            tryVerify(() => text.visible && text.width > 0 && text.height > 0)
            waitForRendering(view)
            mouseDrag(text, 1, 4, text.width - 2, text.height - 6)
            compare(text.selectedText.replace(/\u2029/g, "\n"), data.text)
            verify(text.activeFocus)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            const paste = createTemporaryObject(pasteComponent, root)
            paste.paste()
            compare(paste.text, data.text)
        }

        // Selecting inside an expanded group leaves it expanded; its header
        // still folds it.
        function test_selecting_keeps_the_fold() {
            const view = filledTranscript()
            const card = view.cardAt(1)
            const output = findChild(card, "outputText")
            tryVerify(() => output.width > 0)
            waitForRendering(view)
            mouseDrag(output, 1, 4, 60, 0)
            verify(output.selectedText.length > 0)
            verify(card.expanded)
            mouseClick(findChild(card, "groupHeader"))
            verify(!card.expanded)
            mouseClick(findChild(card, "groupHeader"))
            verify(card.expanded)
        }

        function test_theme_switch() {
            const view = createTemporaryObject(transcriptComponent, root)
            view.transcript.appendEvent("writing", "Orvane меняет файлы", "a.ts", { category: "file_change" })
            view.setExpanded(0, true)
            Theme.dark = true
            compare(findChild(view, "groupTitle").color, Theme.text)
            Theme.dark = false
        }
    }

    TestCase {
        name: "FocusStrip"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_states() {
            const strip = createTemporaryObject(stripComponent, root)
            verify(strip)
            const state = strip.focusState
            state.status = "done"
            state.taskMode = "staged"
            state.messageCount = 7
            compare(findChild(strip, "stripTitle").text, "Задача выполнена")
            compare(strip.tone, Theme.success)
            compare(findChild(findChild(strip, "runMetric"), "metricValue").text, "-")
            compare(findChild(findChild(strip, "messageMetric"), "metricValue").text, "7")
            state.planStepCount = 4
            state.planStepsDone = 1
            state.active = true
            compare(findChild(strip, "stripTitle").text, "Задача выполняется")
            compare(findChild(strip, "stripLine").text, "Готово пунктов плана: 1 из 4.")
            compare(findChild(findChild(strip, "runMetric"), "metricValue").text, "идет")
            compare(strip.tone, Theme.accent)
            state.active = false
            state.status = "planning"
            compare(strip.tone, Theme.planAccent)
            state.status = "failed"
            compare(strip.tone, Theme.danger)
            compare(strip.Accessible.name, "Нужна помощь. Можно продолжить задачу сообщением или повторить безопасный шаг.")
        }
    }
}
