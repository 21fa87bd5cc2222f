import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The signed-in frame loaded by address, as the window loads its faces, over
// the real home state: the main area must build its content there too.
Item {
    id: root
    width: 1280
    height: 800

    // The real home states of the screenshots: the signed-in shop, and a
    // signed-in home without a linked project.
    SampleHome {
        id: fixture
    }
    readonly property var shop: fixture.shop()
    readonly property var emptyHome: fixture.signedIn()

    Loader {
        id: face
        anchors.fill: parent
    }

    TestCase {
        name: "HomeFrame"
        when: windowShown

        function init() {
            // A binding to a name the home does not have only warns.
            failOnWarning(/.?/)
        }

        function cleanup() {
            face.source = ""
        }

        function test_mainArea_data() {
            return [
                { tag: "a selected project shows its workspace", home: "shop", title: "Интернет-магазин" },
                { tag: "no selection shows the empty workspace", home: "emptyHome", title: undefined },
            ]
        }

        function test_mainArea(data) {
            const home = root[data.home]
            face.setSource(Qt.resolvedUrl("qrc:/Orvane/shell/HomeFrame.qml"), { home: home })
            verify(face.item)
            const main = findChild(face.item, "mainArea")
            verify(main)
            tryVerify(() => main.item !== null)
            compare(main.item.projectTitle, data.title)
        }

        // A dialog is built when it opens and gone once it has closed.
        function test_dialog_built_only_while_open() {
            face.setSource(Qt.resolvedUrl("qrc:/Orvane/shell/HomeFrame.qml"), { home: root.shop })
            const loader = findChild(face.item, "dialogLoader")
            verify(loader)
            compare(loader.item, null)
            face.item.openLogs()
            tryVerify(() => loader.item !== null && loader.item.opened)
            compare(loader.item.title, "Логи приложения")
            loader.item.close()
            tryCompare(loader, "item", null)
        }

        function frameOf(home) {
            face.setSource(Qt.resolvedUrl("qrc:/Orvane/shell/HomeFrame.qml"), { home: home })
            verify(face.item)
            const main = findChild(face.item, "mainArea")
            tryVerify(() => main.item !== null)
            return face.item
        }

        // F1 lists every shortcut with its keys; Esc closes the list.
        function test_help_overlay_lists_the_shortcuts() {
            const frame = frameOf(root.shop)
            const loader = findChild(frame, "dialogLoader")
            keyClick(Qt.Key_F1)
            tryVerify(() => loader.item !== null && loader.item.opened)
            const dialog = loader.item
            compare(dialog.title, "Горячие клавиши")
            const want = [
                ["Новый чат в текущем проекте", "Ctrl+N"],
                ["Найти в задаче", "Ctrl+F"],
                ["Отправить сообщение", "Ctrl+Enter"],
                ["Остановить запуск", "Ctrl+."],
                ["Закрыть окно или панель", "Esc"],
                ["Горячие клавиши", "F1"],
            ]
            const rows = []
            const children = dialog.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === "shortcutRow")
                    rows.push(children[i])
            }
            compare(rows.length, want.length)
            for (let i = 0; i < want.length; ++i) {
                compare(findChild(rows[i], "shortcutLabel").text, want[i][0])
                compare(findChild(rows[i], "shortcutKeys").text, want[i][1])
                compare(rows[i].Accessible.name, want[i][0] + ": " + want[i][1])
            }
            // A second F1 while it is open builds no second list.
            keyClick(Qt.Key_F1)
            compare(loader.item, dialog)
            keyClick(Qt.Key_Escape)
            tryCompare(loader, "item", null)
        }

        function createDialogOf(main) {
            return main.item ? findChild(main.item, "createTaskDialog") : null
        }

        // Ctrl+N opens the selected project's create-chat dialog, from its
        // task list and from one of its tasks; without a project it does nothing.
        function test_ctrl_n_opens_the_create_chat_dialog_data() {
            return [
                { tag: "from the task list", home: "shop", task: false, opens: true },
                { tag: "from an open task", home: "shop", task: true, opens: true },
                { tag: "without a project", home: "emptyHome", task: false, opens: false },
            ]
        }

        function test_ctrl_n_opens_the_create_chat_dialog(data) {
            const home = root[data.home]
            const frame = frameOf(home)
            const main = findChild(frame, "mainArea")
            if (data.task) {
                home.projects.openTask(home.projects.tasks.data(home.projects.tasks.index(0, 0), TaskListModel.IdRole))
                tryCompare(main, "page", "task")
            }
            keyClick(Qt.Key_N, Qt.ControlModifier)
            if (!data.opens) {
                compare(main.page, "empty")
                compare(findChild(frame, "dialogLoader").item, null)
                return
            }
            compare(main.page, "workspace")
            tryVerify(() => createDialogOf(main) !== null && createDialogOf(main).opened)
            const dialog = createDialogOf(main)
            compare(dialog.title, "Новый чат")
            // While it is open, the window's shortcuts wait behind it.
            keyClick(Qt.Key_F1)
            compare(findChild(frame, "dialogLoader").item, null)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }
    }
}
