import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The signed-in frame loaded by address, as the window loads its faces: the
// main area must build its content there too.
Item {
    id: root
    width: 1280
    height: 800

    TaskListFixture {
        id: fixture
        tasks: [{ id: "t1", title: "Поправить сборку", status: "done", updatedAgo: 5, createdAgo: 60 }]
    }

    ListModel {
        id: projectList
        ListElement {
            projectId: "p1"
            title: "Alpha"
            path: "/home/anna/Alpha"
            serverProjectId: "s1"
            initial: "A"
            selected: true
            running: false
        }
    }

    QtObject {
        id: home
        readonly property QtObject session: QtObject {
            readonly property string email: "anna@example.ru"
            function logout() {}
        }
        readonly property QtObject projects: QtObject {
            signal projectDeletionFinished(string id)
            signal taskDeletionFinished(string taskId)
            readonly property var model: projectList
            property string selectedId: "p1"
            readonly property string selectedTitle: selectedId.length > 0 ? "Alpha" : ""
            readonly property string selectedPath: selectedId.length > 0 ? "/home/anna/Alpha" : ""
            readonly property var tasks: fixture.model
            readonly property bool loadingTasks: false
            readonly property bool creatingTask: false
            readonly property var runningTaskIds: []
            readonly property var runningProjectIds: []
            readonly property string openedTaskId: ""
            readonly property string openedTaskTitle: ""
            function select(id) {}
            function deleteProject(id) {}
            function createTask(title, description) {}
            function deleteTask(taskId) {}
            function openTask(taskId) {}
            function closeTask() {}
        }
        readonly property bool sidebarCollapsed: false
        readonly property real balanceRub: 100
        readonly property bool balanceLoading: false
        readonly property bool balanceKnown: true
        readonly property bool darkMode: false
        readonly property string error: ""
        function toggleSidebar() {}
        function toggleDarkMode() {}
    }

    Loader {
        id: face
        anchors.fill: parent
    }

    TestCase {
        name: "HomeFrame"
        when: windowShown

        function cleanup() {
            face.source = ""
        }

        function test_mainArea_data() {
            return [
                { tag: "a selected project shows its workspace", selectedId: "p1", title: "Alpha" },
                { tag: "no selection shows the empty workspace", selectedId: "", title: undefined },
            ]
        }

        function test_mainArea(data) {
            home.projects.selectedId = data.selectedId
            face.setSource(Qt.resolvedUrl("qrc:/Orvane/shell/HomeFrame.qml"), { home: home })
            verify(face.item)
            const main = findChild(face.item, "mainArea")
            verify(main)
            tryVerify(() => main.item !== null)
            compare(main.item.projectTitle, data.title)
        }

        // A dialog is built when it opens and gone once it has closed.
        function test_dialog_built_only_while_open() {
            face.setSource(Qt.resolvedUrl("qrc:/Orvane/shell/HomeFrame.qml"), { home: home })
            const loader = findChild(face.item, "dialogLoader")
            verify(loader)
            compare(loader.item, null)
            face.item.openLogs()
            tryVerify(() => loader.item !== null && loader.item.opened)
            compare(loader.item.title, "Логи приложения")
            loader.item.close()
            tryCompare(loader, "item", null)
        }
    }
}
