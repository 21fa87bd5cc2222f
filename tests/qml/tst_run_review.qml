import QtQuick
import QtTest
import Orvane

// The changes list and the diff view over a stand-in review: rows for each
// change, a press opens that row's diff, the diff's lines carry their numbers.
Item {
    id: root
    width: 1000
    height: 800

    QtObject {
        id: stubReview
        property bool available: true
        property bool reviewable: true
        property string summary: "Изменено 3 файла · +9 −4"
        property var files: ListModel {
            ListElement { path: "src/cart.ts"; oldPath: ""; kind: "modified"; kindLabel: "Изменен"; added: 6; removed: 2; binary: false; untracked: false }
            ListElement { path: "new name.txt"; oldPath: "old name.txt"; kind: "renamed"; kindLabel: "Переименован"; added: 0; removed: 0; binary: false; untracked: true }
            ListElement { path: "logo.png"; oldPath: ""; kind: "added"; kindLabel: "Новый, не в индексе"; added: 0; removed: 0; binary: true; untracked: true }
        }
        property bool diffOpen: true
        property string diffPath: "src/cart.ts"
        property string diffSubtitle: "Изменен · +6 −2"
        property bool diffLoading: false
        property string diffError: ""
        property string diffNote: ""
        property var diff: ListModel {
            ListElement { kind: 3; oldLine: 0; newLine: 0; text: "@@ -1,2 +1,2 @@" }
            ListElement { kind: 2; oldLine: 1; newLine: 0; text: "old" }
            ListElement { kind: 1; oldLine: 0; newLine: 1; text: "new" }
            ListElement { kind: 0; oldLine: 2; newLine: 2; text: "same" }
        }
        property int opened: -1
        property int closed: 0
        function openDiff(row) { opened = row }
        function closeDiff() { ++closed }
    }

    Component {
        id: changesComponent
        RunChanges {
            width: 800
            review: stubReview
        }
    }

    Component {
        id: diffComponent
        DiffView {
            anchors.fill: parent
            review: stubReview
        }
    }

    TestCase {
        name: "RunReview"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            stubReview.opened = -1
        }

        function test_rows_open_their_diff() {
            const card = createTemporaryObject(changesComponent, root)
            verify(card)
            const list = findChild(card, "changedFiles")
            compare(list.count, 3)
            compare(findChild(card, "changesSummary").text, "Изменено 3 файла · +9 −4")
            tryVerify(() => list.itemAtIndex(2) !== null)
            const renamed = list.itemAtIndex(1)
            compare(renamed.Accessible.name, "new name.txt, Переименован, +0 −0")
            compare(list.itemAtIndex(2).countsText, "двоичный")
            mouseClick(renamed)
            compare(stubReview.opened, 1)
            verify(card.implicitHeight >= list.height + 44)
        }

        function test_diff_lines_carry_numbers() {
            const view = createTemporaryObject(diffComponent, root)
            verify(view)
            compare(findChild(view, "diffTitle").text, "src/cart.ts")
            const lines = findChild(view, "diffLines")
            compare(lines.count, 4)
            tryVerify(() => lines.itemAtIndex(2) !== null)
            const added = lines.itemAtIndex(2)
            verify(added.added)
            compare(added.newLine, 1)
            compare(added.Accessible.name, "добавлено: new")
            verify(lines.itemAtIndex(1).removed)
            const closes = stubReview.closed
            mouseClick(findChild(view, "closeDiffButton"))
            compare(stubReview.closed, closes + 1)
        }
    }
}
