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
    }
}
