import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 800
    height: 600

    // A long reply (its HTML well past what a text item draws whole) with a
    // table in the middle.
    readonly property string reply: {
        const para = "Абзац с пояснением, чтобы ответ был длинным и текст строился по частям. ".repeat(6)
        let rows = "| Проверка | Результат |\n|---|---|\n"
        for (let i = 1; i <= 8; ++i)
            rows += "| Строка " + i + " | Итог " + i + " |\n"
        return (para + "\n\n").repeat(30) + rows + "\n" + (para + "\n\n").repeat(30)
    }

    Component {
        id: viewComponent
        Flickable {
            width: 700
            height: 300
            contentWidth: width
            contentHeight: bubble.height
            clip: true
            property alias bubble: bubble
            TaskMessageBubble {
                id: bubble
                width: 700
                text: root.reply
                isUser: false
                role: "assistant"
                richText: Markdown.toHtml(root.reply, Theme.accent, Theme.accentSoft, Theme.terminal,
                                          Theme.onPrimary, Theme.border, "monospace")
                // Built at rest, a reply is set whole.
                richPieces: [richText]
                bodyWidth: 660
                bodyHeight: 0
                measured: false
                plainText: false
                index: 0
            }
        }
    }

    TestCase {
        name: "ReplyTables"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
            Theme.dark = false
        }

        // Pixels of the text's colour in the area of `rect` (in `view`).
        function inkIn(image, rect) {
            let ink = 0
            for (let x = Math.floor(rect.x); x < rect.x + rect.width; ++x) {
                for (let y = Math.floor(rect.y); y < rect.y + rect.height; ++y) {
                    const pixel = image.pixel(x, y)
                    if (Qt.colorEqual(pixel, Theme.surface))
                        continue
                    // Text is dark on the light surface.
                    if (pixel.hslLightness < 0.5)
                        ++ink
                }
            }
            return ink
        }

        // A table whose top lies above the view's top edge still draws the
        // text of the cells in view.
        function test_table_cut_by_the_top_edge_draws_its_cells() {
            const view = createTemporaryObject(viewComponent, root)
            const body = findChild(view.bubble, "bubbleText")
            tryVerify(() => body.length > 0 && view.bubble.fillDone)
            const plain = body.getText(0, body.length)
            const second = body.positionToRectangle(plain.indexOf("Строка 2"))
            const fifth = body.positionToRectangle(plain.indexOf("Итог 5"))
            verify(second.y > 0 && fifth.y > second.y)
            // The header row and the first row above the top edge.
            view.contentY = body.y + second.y + 4
            // Each cell's text, in the view's coordinates.
            for (const name of ["Строка 3", "Итог 3", "Строка 5", "Итог 5"]) {
                const at = body.positionToRectangle(plain.indexOf(name))
                const cell = Qt.rect(body.x + at.x, body.y + at.y - view.contentY, 40, at.height)
                verify(cell.y > 0 && cell.y + cell.height < view.height, name)
                tryVerify(() => inkIn(grabImage(view), cell) > 10, 5000, name)
            }
        }
    }
}
