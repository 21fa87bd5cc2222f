import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The changes list and the diff view over a real review: rows for each
// change, a press opens that row's diff, the diff's lines carry their numbers;
// the card's undo and redo change the files on disk, and a file changed
// since is listed in a dialog that leaves it alone or replaces it.
Item {
    id: root
    width: 1000
    height: 800

    // The review of the run that fixed the promo code, as the screenshots
    // show it: six changed files, the first one's diff open.
    SampleHome {
        id: fixture
    }

    Component {
        id: changesComponent
        RunChanges {
            width: 800
        }
    }

    Component {
        id: diffComponent
        DiffView {
            anchors.fill: parent
        }
    }

    Component {
        id: findComponent
        TaskFind {}
    }

    TestCase {
        name: "RunReview"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
        }

        function test_rows_open_their_diff() {
            const review = fixture.promoReview()
            const card = createTemporaryObject(changesComponent, root, { review: review })
            verify(card)
            const list = findChild(card, "changedFiles")
            compare(list.count, 6)
            compare(findChild(card, "changesSummary").text, "Изменено 6 файлов · +33 −23")
            tryVerify(() => list.itemAtIndex(5) !== null)
            const renamed = list.itemAtIndex(4)
            compare(renamed.Accessible.name, "src/utils/money.ts, Переименован, +2 −2")
            compare(list.itemAtIndex(5).countsText, "двоичный")
            verify(!review.diffOpen)
            mouseClick(renamed)
            verify(review.diffOpen)
            compare(review.diffPath, "src/utils/money.ts")
            verify(card.implicitHeight >= list.height + 44)
        }

        // A find over the open diff marks its lines and brings a far one into sight.
        function test_find_in_the_diff() {
            const review = fixture.promoReview("src/cart/cart.ts")
            const find = createTemporaryObject(findComponent, root)
            find.addModel("diff", review.diff, ["text"])
            const view = createTemporaryObject(diffComponent, root, { review: review, find: find, height: 120 })
            const lines = findChild(view, "diffLines")
            find.query = "subtotal"
            verify(find.count > 0)
            const piece = find.currentPiece
            compare(piece.source, "diff")
            view.showLine(piece.row)
            tryVerify(() => lines.itemAtIndex(piece.row) !== null)
            const row = lines.itemAtIndex(piece.row)
            verify(row.marked)
            const y = row.mapToItem(lines, 0, 0).y
            verify(y >= 0 && y + row.height <= lines.height, "line in sight")
            const other = lines.itemAtIndex(0)
            verify(other === null || !other.marked)
            find.query = ""
            verify(!row.marked)
        }

        function test_diff_lines_carry_numbers() {
            const review = fixture.promoReview("src/cart/cart.ts")
            const view = createTemporaryObject(diffComponent, root, { review: review })
            verify(view)
            compare(findChild(view, "diffTitle").text, "src/cart/cart.ts")
            const lines = findChild(view, "diffLines")
            compare(lines.count, 24)
            // The first hunk: its header, five lines kept, two removed, then the added ones.
            tryVerify(() => lines.itemAtIndex(8) !== null)
            const added = lines.itemAtIndex(8)
            verify(added.added)
            compare(added.newLine, 43)
            compare(added.Accessible.name,
                    "добавлено:     const subtotal = this.items.reduce((sum, item) => sum + item.price * item.quantity, 0)")
            verify(lines.itemAtIndex(6).removed)
            verify(review.diffOpen)
            mouseClick(findChild(view, "closeDiffButton"))
            verify(!review.diffOpen)
        }

        // Esc closes an open diff, with no click into it first.
        function test_escape_closes_the_diff() {
            const review = fixture.promoReview("src/cart/cart.ts")
            const view = createTemporaryObject(diffComponent, root, { review: review })
            verify(review.diffOpen)
            keyClick(Qt.Key_Escape)
            verify(!review.diffOpen)
        }

        function restoreButton(card) {
            return findChild(card, "restoreButton")
        }

        function test_undo_and_redo_change_the_files() {
            const review = fixture.undoableReview()
            verify(review)
            const card = createTemporaryObject(changesComponent, root, { review: review })
            const button = restoreButton(card)
            verify(button.visible && button.enabled)
            compare(button.Accessible.name, "Отменить изменения")
            // A shown card carries no undo for a preview run without snapshots.
            verify(!fixture.promoReview().undoable)

            mouseClick(button)
            tryVerify(() => !review.restoring, 60000)
            compare(review.restoreMessage, "Изменения отменены (2 файла).")
            compare(findChild(card, "restoreMessage").text, review.restoreMessage)
            compare(fixture.undoFile("notes.txt"), "первая строка\n")
            compare(fixture.undoFile("added.txt"), "")
            compare(button.Accessible.name, "Вернуть изменения")

            mouseClick(button)
            tryVerify(() => !review.restoring, 60000)
            compare(review.restoreMessage, "Изменения возвращены (2 файла).")
            compare(fixture.undoFile("notes.txt"), "вторая строка\n")
            compare(fixture.undoFile("added.txt"), "новый\n")
            compare(button.Accessible.name, "Отменить изменения")
        }

        function test_changed_files_wait_for_confirmation_data() {
            return [
                { tag: "left alone", force: false, notes: "правка\n", added: "новый\n", undone: false },
                { tag: "replaced", force: true, notes: "первая строка\n", added: "", undone: true },
            ]
        }

        function test_changed_files_wait_for_confirmation(data) {
            const review = fixture.undoableReview()
            verify(review)
            const card = createTemporaryObject(changesComponent, root, { review: review })
            fixture.writeUndoFile("notes.txt", "правка\n")
            mouseClick(restoreButton(card))
            tryVerify(() => review.changedSince.length === 1, 60000)
            compare(review.changedSince[0], "notes.txt")
            const dialog = findChild(card, "changedSinceDialog")
            tryVerify(() => dialog.opened)
            const files = dialog.fileList
            compare(files.count, 1)
            const answer = data.force ? dialog.forceButton : dialog.keepButton
            compare(answer.Accessible.name, data.force ? "Всё равно отменить" : "Оставить как есть")
            mouseClick(answer)
            tryVerify(() => !review.restoring && review.changedSince.length === 0, 60000)
            tryVerify(() => !dialog.visible)
            compare(fixture.undoFile("notes.txt"), data.notes)
            compare(fixture.undoFile("added.txt"), data.added)
            compare(review.undone, data.undone)
            compare(review.restoreFailed, false)
        }
    }
}
