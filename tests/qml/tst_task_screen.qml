import QtQuick
import QtTest
import QtQuick.Templates as T
import Orvane
import OrvaneTest

Item {
    id: root
    width: 1100
    height: 760

    // The screen's real state (TaskDetailViewState), filled or loading.
    Component {
        id: fixtureComponent
        TaskScreenFixture {}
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

        property TaskScreenFixture fixture: null
        // Typed: the test reads and writes only what C++ declares.
        property TaskDetailViewState screen: null
        property var view: null

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
            // No test runs "lately after a scroll" unless it says so.
            Markdown.scrollQuietMs = 0
        }

        // The view goes before the state it binds to, as when the home closes a task.
        function cleanup() {
            if (view)
                view.destroy()
            if (fixture)
                fixture.destroy()
            view = null
            screen = null
            fixture = null
        }

        function viewOf(state) {
            screen = state
            verify(screen)
            view = viewComponent.createObject(root, { screen: screen })
            verify(view)
            return view
        }

        // A screen showing `shape` as if loaded (see TaskScreenFixture).
        function makeView(shape) {
            fixture = fixtureComponent.createObject(root)
            return viewOf(fixture.show(shape || {}))
        }

        // A screen just opened: loading until the fixture's backend answers.
        function makeLoadingView(shape) {
            fixture = fixtureComponent.createObject(root)
            return viewOf(fixture.open(shape || {}))
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function conversationOf(count) {
            return Array.from({ length: count }, (_, i) => ({ role: i % 2 ? "assistant" : "user",
                                                             text: "Сообщение номер " + i + "\n\nещё строка" }))
        }

        // The bubble of a row, once the list has laid it out.
        function bubbleAt(view, row) {
            const list = child(view, "conversation")
            tryVerify(() => list.itemAtIndex(row) !== null)
            return list.itemAtIndex(row)
        }

        function test_loading_shows_only_the_spinner() {
            const view = makeLoadingView()
            verify(screen.loading)
            verify(child(view, "loadingSpinner").visible)
            verify(!child(view, "screenBody").visible)

            // A failed first load: header, strip, error and the conversation.
            fixture.fail("Не удалось загрузить задачу.")
            tryVerify(() => !screen.loading)
            compare(screen.error, "Не удалось загрузить задачу.")
            verify(!child(view, "loadingSpinner").visible)
            verify(child(view, "screenBody").visible)
            const error = child(view, "screenError")
            verify(error.visible)
            compare(error.message, "Не удалось загрузить задачу.")
            verify(child(view, "taskIntro").visible)
            verify(child(view, "emptyPanel").visible)
        }

        // The first load of a long conversation ends with the list at its end.
        function test_opened_conversation_shows_its_end() {
            const view = makeLoadingView({ messages: conversationOf(40) })
            fixture.answer()
            tryVerify(() => !screen.loading)
            compare(screen.messages.count, 40)
            const list = child(view, "conversation")
            tryVerify(() => list.atYEnd && !view.autoScrolling && list.contentY > list.originY)
        }

        // A scroll asked while the list is hidden happens once it is shown,
        // though nothing asks again.
        function test_scroll_asked_while_loading_happens_once_shown() {
            const view = makeLoadingView()
            screen.scrollToEndRequested()
            wait(0)
            fixture.show({ messages: conversationOf(40) })
            verify(!screen.loading)
            const list = child(view, "conversation")
            tryVerify(() => list.atYEnd && !view.autoScrolling && list.contentY > list.originY)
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
            fixture.addMessage("user", "Привет")
            verify(!panel.visible)
        }

        function test_header_actions() {
            const view = makeView()
            compare(child(view, "taskTitle").text, "Фильтры каталога по цене и бренду")
            const stop = child(view, "stopButton")
            verify(!stop.visible)
            fixture.show({ running: true })
            verify(stop.visible)
            waitForRendering(view)
            mouseClick(stop)
            // The state stops the run; the button goes with it.
            verify(!screen.running)
            verify(!stop.visible)

            const closes = spy(fixture, "closeAsked")
            mouseClick(child(view, "backButton"))
            compare(closes.count, 1)
            const deletes = spy(fixture, "deleteAsked")
            const deleteButton = child(view, "deleteButton")
            compare(deleteButton.Accessible.name, "Удалить задачу")
            mouseClick(deleteButton)
            compare(deletes.count, 1)
            compare(deletes.signalArguments[0][0], "t1")
        }

        // Ctrl+. stops the run as "Стоп" does, whichever control has the focus.
        function test_ctrl_period_stops_the_run() {
            const view = makeView({ running: true })
            const stop = child(view, "stopButton")
            verify(stop.visible)
            child(view, "backButton").forceActiveFocus()
            keyClick(Qt.Key_Period, Qt.ControlModifier)
            verify(!screen.running)
            verify(!stop.visible)
        }

        // The controls with a shortcut name it in their tooltips; their
        // accessible names stay their labels.
        function test_shortcuts_in_tooltips_data() {
            return [
                { tag: "stop", name: "stopButton", tooltip: "Стоп (Ctrl+.)", accessible: "Стоп" },
                { tag: "send", name: "sendButton", tooltip: "Отправить (Ctrl+Enter)", accessible: "Отправить" },
            ]
        }

        function test_shortcuts_in_tooltips(data) {
            const view = makeView({ running: true })
            const control = child(view, data.name)
            compare(control.T.ToolTip.text, data.tooltip)
            compare(control.Accessible.name, data.accessible)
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

        // The state offers suggestions by the task's stage; the view shows
        // them only while the composer takes text.
        function test_suggestions_follow_the_composer_data() {
            return [
                { tag: "chat", shape: { taskMode: "chat" }, enabled: true, suggestions: 3, first: "Изучи проект" },
                { tag: "staged discussion", shape: { taskMode: "staged", status: "discussion" }, enabled: true,
                  suggestions: 3, first: "Уточни" },
                { tag: "staged planning", shape: { taskMode: "staged", status: "planning" }, enabled: true,
                  suggestions: 3, first: "Обсудить план" },
                { tag: "staged done", shape: { taskMode: "staged", status: "done" }, enabled: true, suggestions: 3,
                  first: "Запусти" },
                { tag: "staged in development", shape: { taskMode: "staged", status: "development" }, enabled: false,
                  suggestions: 3, first: "" },
                { tag: "running", shape: { taskMode: "chat", running: true }, enabled: false, suggestions: 0, first: "" }
            ]
        }

        function test_suggestions_follow_the_composer(data) {
            const view = makeView(data.shape)
            compare(screen.suggestions.count, data.suggestions)
            const row = child(view, "suggestionRow")
            compare(row.visible, data.first !== "")
            compare(child(view, "composerInput").enabled, data.enabled)
            compare(child(view, "sendButton").enabled, data.enabled)
            if (data.first !== "") {
                tryVerify(() => row.itemAtIndex(0) !== null)
                compare(row.itemAtIndex(0).label, data.first)
            }
        }

        function test_suggestion_fills_the_composer_with_the_caret_at_its_end() {
            const view = makeView({ taskMode: "staged" })
            screen.composerText = "черновик"
            const row = child(view, "suggestionRow")
            tryVerify(() => row.itemAtIndex(2) !== null)
            compare(row.itemAtIndex(2).label, "Добавить контекст")
            waitForRendering(view)
            mouseClick(row.itemAtIndex(2))
            const input = child(view, "composerInput")
            compare(input.text, "Дополнительный контекст: ")
            // Put in the composer, not sent: a send would have emptied it.
            compare(screen.composerText, "Дополнительный контекст: ")
            compare(input.cursorPosition, input.length)
            verify(input.activeFocus)
        }

        // A send empties the composer (the state keeps a text it cannot send).
        function test_typing_and_sending() {
            const view = makeView()
            const input = child(view, "composerInput")
            compare(input.Accessible.name, "Сообщение")
            compare(input.placeholderText, "Напишите, что нужно сделать в проекте...")
            input.forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(screen.composerText, "a")
            // Enter starts a line; only Ctrl+Enter sends.
            keyClick(Qt.Key_Return)
            compare(screen.composerText, "a\n")
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(screen.composerText, "")
            compare(input.text, "")
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Enter, Qt.ControlModifier)
            compare(screen.composerText, "")

            keyClick(Qt.Key_C)
            compare(input.text, "c")
            mouseClick(child(view, "sendButton"))
            compare(screen.composerText, "")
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

        // While a run goes on the composer and its suggestions leave the order.
        function test_tab_follows_the_reading_order_data() {
            return [
                { tag: "idle", running: false,
                  order: ["backButton", "exportButton", "deleteButton", "copyButton", "suggestionChip", "suggestionChip",
                          "suggestionChip", "composerInput", "sendButton"] },
                { tag: "running", running: true, order: ["backButton", "stopButton", "exportButton", "deleteButton", "copyButton"] }
            ]
        }

        function test_tab_follows_the_reading_order(data) {
            const view = makeView({ running: data.running, messages: [{ role: "assistant", text: "Ответ" }] })
            bubbleAt(view, 0)
            waitForRendering(view)
            child(view, "backButton").forceActiveFocus()
            const order = []
            for (let i = 0; i < data.order.length; ++i) {
                order.push(root.Window.activeFocusItem.objectName)
                keyClick(Qt.Key_Tab)
            }
            compare(order, data.order)
            compare(root.Window.activeFocusItem.objectName, "backButton")
            keyClick(Qt.Key_Backtab)
            compare(root.Window.activeFocusItem.objectName, data.order[data.order.length - 1])
        }

        // Scrolled up while a run reports: the news wait behind "Новые".
        function test_new_content_button() {
            const view = makeView({ running: true, messages: conversationOf(40) })
            const list = child(view, "conversation")
            const button = child(view, "newContentButton")
            verify(!button.visible)
            screen.scrollToEndRequested()
            tryVerify(() => list.atYEnd && !view.autoScrolling)
            list.contentY = list.originY
            fixture.addLiveEvent("Команда: npm test")
            tryVerify(() => screen.hasUnseenBelow)
            verify(button.visible)
            compare(button.text, "Новые")
            waitForRendering(view)
            mouseClick(button)
            verify(!screen.hasUnseenBelow)
            verify(!button.visible)
            tryVerify(() => list.atYEnd && !view.autoScrolling)
        }

        function test_bubbles() {
            const view = makeView({ messages: [
                { role: "user", text: "Сделай фильтр по цене" },
                { role: "assistant", text: "" },
                { role: "assistant", text: "Готово: **фильтр** и `PriceSlider.tsx`.\n\n```\nnpm test\n```" }
            ] })

            const user = bubbleAt(view, 0)
            compare(user.Accessible.name, "Вы: Сделай фильтр по цене")
            const userBox = child(user, "bubbleBox")
            // Right-aligned, as wide as its text.
            compare(userBox.x + userBox.width, user.width)
            compare(findChild(user, "copyButton"), null)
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
            const view = makeView({ messages: [{ role: "user", text: "Привет" }] })
            const box = child(bubbleAt(view, 0), "bubbleBox")
            verify(Qt.colorEqual(box.fill, "#24183F"))
            verify(Qt.colorEqual(box.stroke, Theme.accent))
            verify(Qt.colorEqual(child(bubbleAt(view, 0), "bubbleText").color, "#F5F3FF"))
        }

        function test_copy_button_copies_the_reply_as_text() {
            const view = makeView({ messages: [{ role: "assistant", text: "Запустите **npm test** и проверьте вывод." }] })
            const reply = bubbleAt(view, 0)
            mouseClick(child(reply, "copyButton"))
            const text = child(reply, "bubbleText")
            compare(text.selectedText, "")
            const paste = createTemporaryObject(pasteComponent, root)
            paste.paste()
            compare(paste.text, "Запустите npm test и проверьте вывод.")
        }

        function test_long_words_wrap_inside_the_bubble() {
            const view = makeView({ messages: [{ role: "assistant", text: "слово ".repeat(400) }] })
            const reply = bubbleAt(view, 0)
            tryVerify(() => reply.measured && reply.richText.length > 0)
            const box = child(reply, "bubbleBox")
            compare(box.width, 760)
            verify(child(reply, "bubbleText").lineCount > 3)
        }

        // A long reply is rendered and measured off the UI thread: its bubble
        // takes the measured room, which is exactly what its text item lays
        // out, and the reply still copies as text.
        function test_long_reply_takes_its_measured_room() {
            const part = "## Шаг\n\nСделано: пересчитал итог корзины и проверил тесты на заказ со скидкой.\n\n"
                       + "```ts\nconst total = items.reduce((sum, item) => sum + item.price, 0)\n```\n\n"
                       + "| Проверка | Итог |\n|---|---|\n| npm test | ок |\n\n> Промокоды работают так же.\n\n"
            const view = makeView({ messages: [{ role: "user", text: "Проверь корзину" },
                                               { role: "assistant", text: part.repeat(12) }] })
            const reply = bubbleAt(view, 1)
            tryVerify(() => reply.measured && reply.richText.length > 0)
            const text = child(reply, "bubbleText")
            compare(text.textFormat, TextEdit.RichText)
            compare(text.width, reply.bodyWidth)
            compare(text.height, reply.bodyHeight)
            compare(child(reply, "bubbleBox").height, reply.bodyHeight + 2 * reply.verticalPadding)
            verify(text.lineCount > 20)
            // Bars of the quotes are drawn over the laid-out text.
            verify(text.quoteBars.length === 12)

            // Its copy button is below the window: the action it calls.
            reply.copyReply()
            const paste = createTemporaryObject(pasteComponent, root)
            paste.paste()
            verify(paste.text.indexOf("Промокоды работают так же.") > 0)
            verify(paste.text.indexOf("##") < 0)
        }

        // A long reply built while the list scrolls goes into its text item a
        // piece at a time, in the room it will take; one built at rest is
        // whole at once. Filled, it is exactly the measured reply, and it
        // fills again from its first piece when it comes again (new colours,
        // a new width), holding each piece once.
        function test_long_reply_built_while_scrolling_fills_by_pieces() {
            const part = "## Шаг\n\nСделано: пересчитал итог корзины.\n\n```ts\nconst total = 1\n```\n\n"
                       + "> Промокоды работают так же.\n\n"
            const messages = [{ role: "assistant", text: part.repeat(30) }]
            const atRest = bubbleAt(makeView({ messages: messages }), 0)
            tryVerify(() => atRest.measured && atRest.richText.length > 0)
            verify(!atRest.pieced)
            const length = child(atRest, "bubbleText").length
            cleanup()

            // Still "lately" for as long as the test runs.
            Markdown.scrollQuietMs = 3600000
            Markdown.noteScroll()
            const view = makeView({ messages: messages })
            const reply = bubbleAt(view, 0)
            tryVerify(() => reply.measured && reply.richPieces.length > 1)
            verify(reply.pieced)
            compare(child(reply, "bubbleBox").height, reply.bodyHeight + 2 * reply.verticalPadding)
            tryVerify(() => reply.fillDone)
            const text = child(reply, "bubbleText")
            compare(text.length, length)
            compare(text.height, reply.bodyHeight)
            compare(text.quoteBars.length, 30)

            Theme.dark = true
            tryVerify(() => reply.fillDone && reply.filledPieces === reply.richPieces.length)
            compare(text.length, length)
            compare(text.quoteBars.length, 30)
            compare(text.height, reply.bodyHeight)
            // Narrower: the same pieces, measured again.
            view.width = 700
            tryVerify(() => reply.measured && reply.fillDone && reply.bodyWidth <= 700 - 32)
            compare(text.length, length)
            compare(text.quoteBars.length, 30)
            compare(text.height, reply.bodyHeight)
        }

        // A reply past the Markdown limit is plain text that goes into its
        // measured room a slice at a time; a copy takes all of it.
        // A reply past the Markdown limit goes in by slices; the last message
        // shows its end meanwhile (what the list shows first). Its room is an
        // estimate until the text item holds it all.
        function test_huge_reply_fills_by_slices_data() {
            return [ { tag: "last", last: true }, { tag: "earlier", last: false } ]
        }

        function test_huge_reply_fills_by_slices(data) {
            const huge = Array.from({ length: 1500 }, (_, i) => "PASS src/cart/cart" + i + ".test.ts: expect(total).toBe(900)\n")
                         .join("") + "Итого: 1500 тестов"
            const messages = [{ role: "assistant", text: huge }]
            if (!data.last)
                messages.push({ role: "user", text: "Спасибо" })
            const view = makeView({ messages: messages })
            const reply = bubbleAt(view, 0)
            verify(reply.plainText)
            compare(reply.fromEnd, data.last)
            const text = child(reply, "bubbleText")
            compare(text.textFormat, TextEdit.PlainText)
            verify(reply.text.length > reply.sliceLength * 4)
            verify(text.text.startsWith("PASS src/cart/cart0."))
            // The last message shows its own end at once, below the filling text.
            const tail = findChild(reply, "bubbleTail")
            if (data.last)
                verify(tail && tail.text.endsWith("Итого: 1500 тестов"))
            else
                compare(tail, null)
            tryVerify(() => reply.fillDone)
            compare(findChild(reply, "bubbleTail"), null)
            verify(!reply.measured)
            compare(text.length, reply.text.length)
            compare(child(reply, "bubbleBox").height, text.height + 2 * reply.verticalPadding)

            reply.copyReply()
            const paste = createTemporaryObject(pasteComponent, root)
            paste.paste()
            compare(paste.text, reply.text)
        }

        // Work in progress is a run here, the task's development on the
        // backend, or a plan step running or waiting there.
        function test_transcript_only_while_work_is_in_progress_data() {
            return [
                { tag: "idle chat", shape: {}, shown: false },
                { tag: "run here", shape: { running: true }, shown: true },
                { tag: "task in development", shape: { taskMode: "staged", status: "development" }, shown: true },
                { tag: "step running", shape: { taskMode: "staged", status: "planning",
                                                steps: [{ title: "Форма оплаты", status: "running" }] }, shown: true },
                { tag: "step queued", shape: { taskMode: "staged", status: "planning",
                                               steps: [{ title: "Форма оплаты", runStatus: "queued" }] }, shown: true },
                { tag: "ended", shape: { taskMode: "staged", status: "done",
                                         steps: [{ title: "Форма оплаты", status: "done" }] }, shown: false }
            ]
        }

        function test_transcript_only_while_work_is_in_progress(data) {
            const view = makeView(data.shape)
            compare(child(view, "runTranscript").visible, data.shown)
        }

        function test_scroll_follow() {
            const view = makeView({ running: true, messages: conversationOf(40) })
            const list = child(view, "conversation")
            const changes = spy(screen, "conversationChanged")
            screen.scrollToEndRequested()
            tryVerify(() => list.atYEnd && !view.autoScrolling)
            verify(view.isNearBottom())
            // Every report of the glide is the end's: the state never stopped following.
            compare(changes.count, 0)

            // Scrolled away: news no longer move the list.
            list.contentY = list.originY
            compare(changes.count, 1)
            fixture.addLiveEvent("Команда: npm test")
            tryVerify(() => screen.hasUnseenBelow)
            verify(!view.autoScrolling)
            verify(!view.isNearBottom())

            // Back at the end, the state follows again and drops the button.
            screen.scrollToEndRequested()
            tryVerify(() => list.atYEnd && !view.autoScrolling)
            verify(!screen.hasUnseenBelow)
        }
    
        // Ctrl+F, as a person presses it, with the focus anywhere in the screen.
        function openFind(view) {
            waitForRendering(view)
            keyClick(Qt.Key_F, Qt.ControlModifier)
            const bar = child(view, "findBar")
            tryVerify(() => bar.visible && child(bar, "findField").activeFocus)
            return bar
        }

        // The field as typing fills it (key clicks carry no Cyrillic letters).
        function typeQuery(text) {
            const field = child(child(view, "findBar"), "findField")
            verify(field.activeFocus)
            field.text = text
        }

        // A rich text with a mark in the find's colours.
        function isMarked(text, current) {
            const colour = (current ? view.find.currentMarkColor : view.find.markColor).toString().toLowerCase()
            return text.toLowerCase().indexOf(colour.slice(1)) >= 0
        }

        function test_find_counts_marks_steps_and_closes() {
            const view = makeView({ title: "Кнопка оплаты",
                                    messages: [{ role: "user", text: "Сделай кнопку оплаты синей" },
                                               { role: "assistant", text: "Готово: **кнопка** оплаты теперь синяя." }] })
            const bar = openFind(view)
            compare(bar.Accessible.name, "Поиск в задаче")
            typeQuery("оплат")
            const count = child(bar, "findCount")
            // The title, the user's message and the reply, in the screen's order.
            compare(count.text, "1 из 3")
            compare(view.find.currentPiece.source, "intro")
            verify(isMarked(child(view, "introTitle").text, true))

            keyClick(Qt.Key_Return)
            compare(count.text, "2 из 3")
            compare(view.find.currentPiece.source, "messages")
            const user = child(bubbleAt(view, 0), "bubbleText")
            compare(user.textFormat, TextEdit.RichText)
            verify(isMarked(user.text, true))
            // The title keeps its mark, no longer the current one.
            verify(isMarked(child(view, "introTitle").text, false))

            keyClick(Qt.Key_F3)
            compare(count.text, "3 из 3")
            const reply = child(bubbleAt(view, 1), "bubbleText")
            verify(isMarked(reply.text, true))
            // The reply stays rendered: its bold word is still bold.
            verify(reply.text.indexOf("font-weight:700") >= 0)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(count.text, "2 из 3")

            keyClick(Qt.Key_Escape)
            verify(!bar.visible)
            compare(view.find.count, 0)
            // No marks stay behind: the user's text is plain again.
            compare(user.textFormat, TextEdit.PlainText)
            compare(user.text, "Сделай кнопку оплаты синей")
            verify(!isMarked(reply.text, false))
        }

        // Esc closes the bar also when the focus has moved into the conversation.
        function test_find_closes_on_escape_from_the_conversation() {
            const view = makeView({ messages: [{ role: "user", text: "Сделай кнопку оплаты синей" }] })
            const bar = openFind(view)
            typeQuery("оплат")
            const user = child(bubbleAt(view, 0), "bubbleText")
            user.forceActiveFocus()
            verify(user.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(!bar.visible)
            compare(view.find.count, 0)
        }

        // A match far above the end: the list goes to it and comes back down
        // for a match below.
        function test_find_scrolls_to_the_match() {
            const messages = conversationOf(60)
            messages[3] = { role: "user", text: "Старое слово виадук" }
            messages[58] = { role: "user", text: "Новый виадук" }
            const view = makeView({ messages: messages })
            const list = child(view, "conversation")
            screen.scrollToEndRequested()
            tryVerify(() => list.atYEnd && !view.autoScrolling)

            const bar = openFind(view)
            typeQuery("виадук")
            compare(child(bar, "findCount").text, "1 из 2")
            const inSight = row => {
                const bubble = list.itemAtIndex(row)
                if (!bubble)
                    return false
                const y = bubble.mapToItem(list, 0, 0).y
                return y + bubble.height > 0 && y < list.height
            }
            tryVerify(() => inSight(3))
            verify(!list.atYEnd)
            keyClick(Qt.Key_Return)
            tryVerify(() => inSight(58))
            verify(!inSight(3))
        }

        // A match inside a folded group, and in a folded output past its
        // 12 lines: the group opens, then the whole output.
        function test_find_unfolds_what_hides_the_match() {
            const lines = Array.from({ length: 30 }, (_, i) => "строка " + i)
            lines[20] = "ошибка: нет файла main.c"
            const view = makeView({ running: true, messages: [{ role: "user", text: "Собери проект" }], events: [
                { title: "Команда: make", metadata: { category: "command", command: "make all" } },
                { title: "Вывод", metadata: { category: "command_output", output: lines.join("\n") } }
            ] })
            const runView = child(view, "runTranscript")
            const card = runView.cardAt(0)
            verify(card)
            verify(!card.expanded)

            openFind(view)
            typeQuery("main.c")
            compare(view.find.count, 1)
            compare(view.find.currentPiece.role, "output")
            tryVerify(() => card.expanded)
            const output = child(card, "outputText")
            tryVerify(() => child(card, "outputToggle").text === "Свернуть вывод")
            verify(output.plain.indexOf("ошибка: нет файла main.c") >= 0)
            verify(isMarked(output.text, true))
            // The fold's own click still folds.
            mouseClick(child(card, "groupHeader"))
            verify(!card.expanded)
        }
    }
}
