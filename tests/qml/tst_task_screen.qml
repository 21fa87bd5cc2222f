import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 1100
    height: 760

    // Stands in for the screen's state: the same properties, list models for
    // the conversation and the suggestions, and the operations as signals.
    Component {
        id: screenComponent
        QtObject {
            property string taskId: "t1"
            property string title: "Фильтры каталога по цене и бренду"
            property string description: "Слайдер цены и выбор нескольких брендов"
            property string status: "discussion"
            property string taskMode: "chat"
            readonly property bool chatTask: taskMode === "chat"
            property bool loading: false
            property bool running: false
            property string error: ""
            property bool remoteRunActive: false
            property bool showWorkProgress: false
            property bool composerEnabled: true
            property string composerHint: "Напишите, что нужно сделать в проекте..."
            property string composerText: ""
            property bool hasUnseenBelow: false
            property int planStepCount: 0
            property ListModel messages: ListModel {}
            property ListModel suggestions: ListModel {}
            property TranscriptModel transcript: TranscriptModel {}
            property FocusStripModel focusStrip: FocusStripModel {}

            signal scrollToEndRequested
            signal composerTextApplied
            signal sendMessageCalled
            signal cancelRunCalled
            signal closeCalled
            signal deleteTaskCalled
            signal showNewContentCalled
            signal chatScrolledCalled(bool nearBottom)

            function sendMessage() { sendMessageCalled() }
            function cancelRun() { cancelRunCalled() }
            function close() { closeCalled() }
            function deleteTask() { deleteTaskCalled() }
            function showNewContent() { showNewContentCalled() }
            function chatScrolled(nearBottom) { chatScrolledCalled(nearBottom) }
            function applySuggestion(text) {
                composerText = text
                composerTextApplied()
            }
        }
    }

    Component {
        id: viewComponent
        TaskDetailView {
            anchors.fill: parent
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // Reads the clipboard back.
    Component {
        id: pasteComponent
        TextEdit {
            textFormat: TextEdit.PlainText
        }
    }

    TestCase {
        name: "TaskScreen"
        when: windowShown

        property var screen

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
        }

        // The view goes before the state it binds to, as when the home closes a task.
        property var view: null
        function cleanup() {
            if (view)
                view.destroy()
            if (screen)
                screen.destroy()
            view = null
            screen = null
        }

        function makeView(properties) {
            screen = screenComponent.createObject(root, properties || {})
            verify(screen)
            view = viewComponent.createObject(root, { screen: screen })
            verify(view)
            return view
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function spy(signalName) {
            return createTemporaryObject(spyComponent, root, { target: screen, signalName: signalName })
        }

        function addMessage(role, text) {
            screen.messages.append({ messageId: "m" + screen.messages.count, role: role, text: text,
                                     isUser: role === "user" })
        }

        // The bubble of a row, once the list has laid it out.
        function bubbleAt(view, row) {
            const list = child(view, "conversation")
            tryVerify(() => list.itemAtIndex(row) !== null)
            return list.itemAtIndex(row)
        }

        function test_loading_shows_only_the_spinner() {
            const view = makeView({ loading: true })
            verify(child(view, "loadingSpinner").visible)
            verify(!child(view, "screenBody").visible)

            // A failed first load: header, strip, error and the conversation.
            screen.error = "Не удалось загрузить задачу."
            screen.loading = false
            verify(!child(view, "loadingSpinner").visible)
            verify(child(view, "screenBody").visible)
            verify(child(view, "screenError").visible)
            verify(child(view, "taskIntro").visible)
            verify(child(view, "emptyPanel").visible)
        }

        function test_empty_conversation_panel_data() {
            return [
                { tag: "chat", taskMode: "chat",
                  text: "Orvane начнет с текста задачи и дальше будет выполнять сообщения в этой ветке." },
                { tag: "staged", taskMode: "staged", text: "Обсудите задачу, затем переходите к плану." }
            ]
        }

        function test_empty_conversation_panel(data) {
            const view = makeView({ taskMode: data.taskMode })
            const panel = child(view, "emptyPanel")
            verify(panel.visible)
            compare(child(panel, "panelTitle").text, "Чат")
            compare(child(panel, "panelText").text, data.text)
            addMessage("user", "Привет")
            verify(!panel.visible)
        }

        function test_header_actions() {
            const view = makeView()
            const stop = child(view, "stopButton")
            verify(!stop.visible)
            screen.running = true
            verify(stop.visible)
            waitForRendering(view)
            const stops = spy("cancelRunCalled")
            mouseClick(stop)
            compare(stops.count, 1)

            const closes = spy("closeCalled")
            mouseClick(child(view, "backButton"))
            compare(closes.count, 1)
            const deletes = spy("deleteTaskCalled")
            const deleteButton = child(view, "deleteButton")
            compare(deleteButton.Accessible.name, "Удалить задачу")
            mouseClick(deleteButton)
            compare(deletes.count, 1)
        }

        function test_status_icon_and_pill_data() {
            return [
                { tag: "failed light", dark: false, status: "failed", taskMode: "staged", icon: "auto_awesome", colour: "#DC2626" },
                { tag: "failed dark", dark: true, status: "failed", taskMode: "chat", icon: "all_inclusive", colour: "#DC2626" },
                { tag: "done dark", dark: true, status: "done", taskMode: "chat", icon: "check_circle", colour: "#4ADE80" },
                { tag: "planning light", dark: false, status: "planning", taskMode: "staged", icon: "auto_awesome", colour: "#2563EB" }
            ]
        }

        function test_status_icon_and_pill(data) {
            Theme.dark = data.dark
            const view = makeView({ status: data.status, taskMode: data.taskMode })
            const icon = child(view, "taskIcon")
            compare(icon.name, data.icon)
            verify(Qt.colorEqual(icon.color, data.colour), String(icon.color))
            const pill = child(view, "statusPill")
            verify(Qt.colorEqual(pill.tint, data.colour))
            compare(pill.label, Format.taskStatusLabel(data.status, data.taskMode))
        }

        function test_suggestions_follow_the_composer_data() {
            return [
                { tag: "enabled", enabled: true, suggestions: 2, shown: true },
                { tag: "disabled", enabled: false, suggestions: 2, shown: false },
                { tag: "none", enabled: true, suggestions: 0, shown: false }
            ]
        }

        function test_suggestions_follow_the_composer(data) {
            const view = makeView({ composerEnabled: data.enabled })
            const rows = [
                { icon: "help_outline", label: "Уточни", text: "Задай 1-2 уточняющих вопроса по задаче." },
                { icon: "edit_note", label: "Добавить контекст", text: "Дополнительный контекст: " }
            ]
            for (let i = 0; i < data.suggestions; ++i)
                screen.suggestions.append(rows[i])
            compare(child(view, "suggestionRow").visible, data.shown)
            compare(child(view, "composerInput").enabled, data.enabled)
            compare(child(view, "sendButton").enabled, data.enabled)
        }

        function test_suggestion_fills_the_composer_with_the_caret_at_its_end() {
            const view = makeView({ composerText: "черновик" })
            screen.suggestions.append({ icon: "edit_note", label: "Добавить контекст", text: "Дополнительный контекст: " })
            const row = child(view, "suggestionRow")
            tryVerify(() => row.itemAtIndex(0) !== null)
            waitForRendering(view)
            const sends = spy("sendMessageCalled")
            mouseClick(row.itemAtIndex(0))
            const input = child(view, "composerInput")
            compare(input.text, "Дополнительный контекст: ")
            compare(input.cursorPosition, input.length)
            verify(input.activeFocus)
            compare(sends.count, 0)
        }

        function test_typing_and_sending() {
            const view = makeView()
            const input = child(view, "composerInput")
            compare(input.Accessible.name, "Сообщение")
            compare(input.placeholderText, "Напишите, что нужно сделать в проекте...")
            input.forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(screen.composerText, "a")
            // Enter starts a line; only Ctrl+Enter sends.
            const sends = spy("sendMessageCalled")
            keyClick(Qt.Key_Return)
            compare(screen.composerText, "a\n")
            compare(sends.count, 0)
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(sends.count, 1)
            compare(screen.composerText, "a\n")
            keyClick(Qt.Key_Enter, Qt.ControlModifier)
            compare(sends.count, 2)

            mouseClick(child(view, "sendButton"))
            compare(sends.count, 3)
            // The state clears the text after a send; the field follows.
            screen.composerText = ""
            compare(input.text, "")
        }

        function test_composer_grows_to_four_lines_then_scrolls() {
            const view = makeView()
            const box = child(view, "composerBox")
            const heights = []
            for (const lines of [1, 3, 4, 8]) {
                screen.composerText = Array.from({ length: lines }, (_, i) => "строка " + i).join("\n")
                heights.push(box.height)
            }
            verify(heights[1] > heights[0])
            verify(heights[2] > heights[1])
            compare(heights[3], heights[2])
        }

        function test_scroll_asked_while_loading_happens_once_shown() {
            const view = makeView({ loading: true })
            for (let i = 0; i < 40; ++i)
                addMessage("assistant", "Ответ номер " + i + "\n\nещё строка")
            screen.scrollToEndRequested()
            wait(0)
            screen.loading = false
            const list = child(view, "conversation")
            tryVerify(() => list.atYEnd && !view.autoScrolling && list.contentY > list.originY)
        }

        function test_tab_follows_the_reading_order() {
            const view = makeView({ running: true })
            screen.suggestions.append({ icon: "help_outline", label: "Уточни", text: "Задай 1-2 уточняющих вопроса по задаче." })
            addMessage("assistant", "Ответ")
            waitForRendering(view)
            child(view, "backButton").forceActiveFocus()
            const order = []
            for (let i = 0; i < 7; ++i) {
                order.push(root.Window.activeFocusItem.objectName)
                keyClick(Qt.Key_Tab)
            }
            compare(order, ["backButton", "stopButton", "deleteButton", "copyButton", "suggestionChip",
                            "composerInput", "sendButton"])
            compare(root.Window.activeFocusItem.objectName, "backButton")
            keyClick(Qt.Key_Backtab)
            compare(root.Window.activeFocusItem.objectName, "sendButton")
        }

        function test_new_content_button() {
            const view = makeView()
            const button = child(view, "newContentButton")
            verify(!button.visible)
            screen.hasUnseenBelow = true
            verify(button.visible)
            compare(button.text, "Новые")
            const shows = spy("showNewContentCalled")
            mouseClick(button)
            compare(shows.count, 1)
        }

        function test_bubbles() {
            const view = makeView()
            addMessage("user", "Сделай фильтр по цене")
            addMessage("assistant", "")
            addMessage("assistant", "Готово: **фильтр** и `PriceSlider.tsx`.\n\n```\nnpm test\n```")
            const list = child(view, "conversation")

            const user = bubbleAt(view, 0)
            compare(user.Accessible.name, "Вы: Сделай фильтр по цене")
            const userBox = child(user, "bubbleBox")
            // Right-aligned, as wide as its text.
            compare(userBox.x + userBox.width, user.width)
            verify(!child(user, "copyButton").visible)
            verify(Qt.colorEqual(userBox.fill, Theme.accent))

            const empty = bubbleAt(view, 1)
            verify(!empty.visible)
            compare(empty.height, 0)

            const reply = bubbleAt(view, 2)
            compare(reply.Accessible.name.indexOf("Orvane: Готово"), 0)
            const replyBox = child(reply, "bubbleBox")
            compare(replyBox.x, 0)
            verify(replyBox.width <= 760)
            const text = child(reply, "bubbleText")
            compare(text.textFormat, TextEdit.RichText)
            verify(text.text.indexOf("font-weight:700") >= 0)
            verify(child(reply, "copyButton").visible)
        }

        function test_dark_user_bubble() {
            Theme.dark = true
            const view = makeView()
            addMessage("user", "Привет")
            const box = child(bubbleAt(view, 0), "bubbleBox")
            verify(Qt.colorEqual(box.fill, "#24183F"))
            verify(Qt.colorEqual(box.stroke, Theme.accent))
            verify(Qt.colorEqual(child(bubbleAt(view, 0), "bubbleText").color, "#F5F3FF"))
        }

        function test_copy_button_copies_the_reply_as_text() {
            const view = makeView()
            addMessage("assistant", "Запустите **npm test** и проверьте вывод.")
            const reply = bubbleAt(view, 0)
            mouseClick(child(reply, "copyButton"))
            const text = child(reply, "bubbleText")
            compare(text.selectedText, "")
            const paste = createTemporaryObject(pasteComponent, root)
            paste.paste()
            compare(paste.text, "Запустите npm test и проверьте вывод.")
        }

        function test_long_words_wrap_inside_the_bubble() {
            const view = makeView()
            addMessage("assistant", "слово ".repeat(400))
            const reply = bubbleAt(view, 0)
            const box = child(reply, "bubbleBox")
            compare(box.width, 760)
            verify(child(reply, "bubbleText").lineCount > 3)
        }

        function test_transcript_only_while_work_is_in_progress() {
            const view = makeView()
            const transcript = child(view, "runTranscript")
            verify(!transcript.visible)
            screen.showWorkProgress = true
            verify(transcript.visible)
        }

        function test_scroll_follow() {
            const view = makeView()
            for (let i = 0; i < 40; ++i)
                addMessage(i % 2 ? "assistant" : "user", "Сообщение номер " + i + "\n\nещё строка")
            const list = child(view, "conversation")
            const reports = spy("chatScrolledCalled")
            screen.scrollToEndRequested()
            tryVerify(() => reports.count > 0 && reports.signalArguments[reports.count - 1][0] === true)
            verify(view.isNearBottom())
            verify(list.atYEnd)
            // Every report of the glide is the end's: none says "scrolled away".
            for (let i = 0; i < reports.count; ++i)
                verify(reports.signalArguments[i][0])

            reports.clear()
            list.contentY = list.originY
            compare(reports.count, 1)
            compare(reports.signalArguments[0][0], false)
            screen.scrollToEndRequested()
            tryVerify(() => list.atYEnd && !view.autoScrolling)
            compare(reports.signalArguments[reports.count - 1][0], true)
        }
    }
}
