import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The "В очереди" bubbles of the task screen, on its real state: what they
// show, which actions they offer, and that editing and removing reach the
// task's queue.
Item {
    id: root
    width: 1100
    height: 760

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

    TestCase {
        name: "QueuedMessages"
        when: windowShown

        property TaskScreenFixture fixture: null
        property TaskDetailViewState screen: null
        property var view: null

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
        }

        function cleanup() {
            if (view)
                view.destroy()
            if (fixture)
                fixture.destroy()
            view = null
            screen = null
            fixture = null
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        // The screen of a chat task with `texts` waiting.
        function makeView(shape, texts) {
            fixture = fixtureComponent.createObject(root)
            screen = fixture.show(shape)
            for (const text of texts)
                fixture.queueMessage(text)
            view = viewComponent.createObject(root, { screen: screen })
            verify(view)
            waitForRendering(view)
            return view
        }

        function bubbles(view) {
            const list = child(view, "queuedColumn")
            const found = []
            for (let i = 0; i < list.children.length; ++i) {
                if (list.children[i].objectName === "queuedBubble")
                    found.push(list.children[i])
            }
            return found
        }

        function test_nothing_waits_nothing_shows() {
            const view = makeView({ taskMode: "chat" }, [])
            verify(!child(view, "queuedMessages").visible)
            compare(bubbles(view).length, 0)
        }

        // During the run a message can only be changed or taken out; once
        // no run goes on it can also be sent by hand.
        function test_bubbles_in_order_with_their_actions_data() {
            return [
                { tag: "during the run", running: true, send: false },
                { tag: "after the run", running: false, send: true }
            ]
        }

        function test_bubbles_in_order_with_their_actions(data) {
            const view = makeView({ taskMode: "chat", running: data.running }, ["Сначала это", "Потом вот это"])
            const list = child(view, "queuedMessages")
            verify(list.visible)
            compare(list.Accessible.name, "Сообщения в очереди")
            const shown = bubbles(view)
            compare(shown.length, 2)
            compare(shown.map(b => b.text), ["Сначала это", "Потом вот это"])
            compare(shown[0].Accessible.name, "В очереди: Сначала это")
            compare(child(shown[0], "queuedLabel").text, "В очереди")
            // Right-aligned, like the user's own messages.
            fuzzyCompare(shown[0].x + shown[0].width, child(view, "queuedColumn").width, 1)
            verify(shown[1].y > shown[0].y)

            const edit = child(shown[0], "queuedEdit")
            const remove = child(shown[0], "queuedRemove")
            const send = child(shown[0], "queuedSend")
            compare(edit.Accessible.name, "Изменить")
            compare(remove.Accessible.name, "Убрать")
            compare(send.Accessible.name, "Отправить")
            verify(edit.visible)
            verify(remove.visible)
            compare(send.visible, data.send)
            compare(screen.canSendQueued, data.send)
        }

        function test_edit_saves_in_place_and_escape_keeps_the_text() {
            const view = makeView({ taskMode: "chat", running: true }, ["Первое", "Второе"])
            const bubble = bubbles(view)[1]
            mouseClick(child(bubble, "queuedEdit"))
            const editor = child(bubble, "queuedEditor")
            verify(editor.visible)
            verify(editor.activeFocus)
            compare(editor.text, "Второе")
            verify(!child(bubble, "queuedText").visible)
            verify(!child(bubble, "queuedRemove").visible)

            // Esc leaves the text as it was.
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            verify(!editor.visible)
            compare(screen.queued.count, 2)
            compare(bubbles(view)[1].text, "Второе")

            mouseClick(child(bubble, "queuedEdit"))
            editor.selectAll()
            keyClick(Qt.Key_Z)
            mouseClick(child(bubble, "queuedSave"))
            verify(!editor.visible)
            // Changed in the task's queue, in its place; the same bubble shows it.
            compare(bubbles(view).map(b => b.text), ["Первое", "z"])
            compare(bubbles(view)[1], bubble)

            // Ctrl+Enter saves too; a blank text takes the message out.
            mouseClick(child(bubble, "queuedEdit"))
            editor.selectAll()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            tryCompare(screen.queued, "count", 1)
            compare(bubbles(view).map(b => b.text), ["Первое"])
        }

        // Many waiting messages scroll instead of pushing the conversation away.
        function test_many_messages_scroll() {
            const view = makeView({ taskMode: "chat", running: true },
                                  Array.from({ length: 8 }, (_, i) => "Сообщение " + i))
            const list = child(view, "queuedMessages")
            compare(bubbles(view).length, 8)
            compare(list.height, list.maxHeight)
            verify(child(view, "queuedColumn").height > list.height)
        }

        function test_remove_takes_out_only_that_message() {
            const view = makeView({ taskMode: "chat", running: true }, ["Первое", "Второе", "Третье"])
            mouseClick(child(bubbles(view)[1], "queuedRemove"))
            tryCompare(screen.queued, "count", 2)
            compare(bubbles(view).map(b => b.text), ["Первое", "Третье"])
            waitForRendering(view)
            mouseClick(child(bubbles(view)[0], "queuedRemove"))
            tryCompare(screen.queued, "count", 1)
            tryVerify(() => bubbles(view).length === 1)
            compare(bubbles(view)[0].text, "Третье")
            // The column lays the rest out again before the next frame.
            waitForRendering(view)
            mouseClick(child(bubbles(view)[0], "queuedRemove"))
            tryCompare(screen.queued, "count", 0)
            verify(!child(view, "queuedMessages").visible)
        }

        // Without the home's runs nothing can start: "Отправить" leaves the message waiting.
        function test_send_without_runs_keeps_the_message() {
            const view = makeView({ taskMode: "chat" }, ["Подождёт"])
            const send = child(bubbles(view)[0], "queuedSend")
            verify(send.visible)
            mouseClick(send)
            compare(screen.queued.count, 1)
        }
    }
}
