import QtQuick
import QtQuick.Templates as T
import QtTest
import Orvane

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: choiceComponent
        SegmentedChoice {
            width: 360
            options: [{ value: "stdio", label: "Команда" }, { value: "http", label: "HTTP" },
                      { value: 3, label: "Три" }]
        }
    }

    Component {
        id: buttonTextComponent
        ButtonText {
            height: 30
        }
    }

    Component {
        id: logoComponent
        LogoMark {
            width: 40
            height: 40
            radius: 10
        }
    }

    Component {
        id: errorComponent
        ErrorWidget {
            width: 300
        }
    }

    Component {
        id: iconButtonComponent
        IconButton {
            x: 100
            y: 100
            iconName: "delete_outline"
            tooltip: "Удалить проект"
        }
    }

    Component {
        id: fieldComponent
        AppTextField {
            width: 240
            placeholderText: "Найти задачу"
        }
    }

    SignalSpy {
        id: activatedSpy
        signalName: "activated"
    }

    TestCase {
        name: "SegmentedChoice"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            activatedSpy.clear()
        }

        function segments(choice) {
            const list = []
            for (let i = 0; i < choice.options.length; ++i)
                list.push(findChild(choice, "segment_" + i))
            return list
        }

        function test_selection_data() {
            return [
                { tag: "first", value: "stdio", selected: 0 },
                { tag: "second", value: "http", selected: 1 },
                { tag: "number", value: 3, selected: 2 },
                { tag: "no match", value: "sse", selected: -1 },
                { tag: "loosely equal is no match", value: "3", selected: -1 },
                { tag: "undefined", value: undefined, selected: -1 }
            ]
        }

        function test_selection(data) {
            const choice = createTemporaryObject(choiceComponent, root, { value: data.value })
            verify(choice)
            compare(choice.selectedIndex, data.selected)
            const items = segments(choice)
            compare(items.length, 3)
            for (let i = 0; i < items.length; ++i) {
                verify(items[i], "segment " + i)
                compare(items[i].selected, i === data.selected)
                // Equal widths.
                fuzzyCompare(items[i].width, items[0].width, 0.5)
            }
        }

        function test_click_calls_back_and_keeps_no_state_data() {
            return [
                { tag: "other segment", value: "stdio", click: 1, expected: "http" },
                { tag: "already selected", value: "stdio", click: 0, expected: "stdio" },
                { tag: "nothing selected", value: "none", click: 2, expected: 3 }
            ]
        }

        function test_click_calls_back_and_keeps_no_state(data) {
            const choice = createTemporaryObject(choiceComponent, root, { value: data.value })
            activatedSpy.target = choice
            const segment = segments(choice)[data.click]
            waitForRendering(choice)
            mouseClick(segment)
            compare(activatedSpy.count, 1)
            compare(activatedSpy.signalArguments[0][0], data.expected)
            // The owner decides: the current value is unchanged until it is set.
            compare(choice.value, data.value)
            choice.value = data.expected
            compare(choice.selectedIndex, data.click)
        }
    }

    TestCase {
        name: "ButtonText"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        // Widths as a share of the label's natural width at its preferred size.
        function test_never_wraps_data() {
            const label = "Сохранить настройки MCP-сервера"
            return [
                { tag: "roomy", text: "Войти", share: 1.5, shrinks: false, elided: false },
                { tag: "a bit narrow", text: label, share: 0.85, shrinks: true, elided: false },
                { tag: "far too narrow", text: label, share: 0.3, shrinks: true, elided: true },
                { tag: "a line break stays on one line", text: "Первая строка\nвторая строка", share: 0.3,
                  shrinks: true, elided: true }
            ]
        }

        function test_never_wraps(data) {
            const natural = createTemporaryObject(buttonTextComponent, root, { text: data.text })
            const naturalWidth = natural.implicitWidth
            verify(naturalWidth > 0)
            const label = createTemporaryObject(buttonTextComponent, root,
                                                { text: data.text, width: naturalWidth * data.share })
            verify(label)
            waitForRendering(label)
            compare(label.lineCount, 1)
            compare(label.wrapMode, Text.NoWrap)
            verify(label.contentWidth <= label.width + 1, "fits " + label.contentWidth + " in " + label.width)
            compare(label.truncated, data.elided)
            if (data.shrinks)
                verify(label.fontInfo.pixelSize < label.font.pixelSize, "shrunk to " + label.fontInfo.pixelSize)
            else
                compare(label.fontInfo.pixelSize, label.font.pixelSize)
            verify(label.fontInfo.pixelSize >= label.minimumPixelSize)
        }
    }

    TestCase {
        name: "LogoMarkAndBoxes"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_logo_mark_data() {
            return [
                { tag: "rounded", radius: 10, cornerClipped: true },
                { tag: "square", radius: 0, cornerClipped: false },
            ]
        }

        function test_logo_mark(data) {
            const logo = createTemporaryObject(logoComponent, root, { radius: data.radius })
            verify(logo)
            waitForRendering(logo)
            const image = grabImage(logo)
            // The edge shows the mark; a rounded corner shows what lies behind.
            const corner = image.pixel(0, 0)
            const edge = image.pixel(1, 20)
            verify(edge.b > edge.r, "edge " + edge)
            if (data.cornerClipped)
                verify(!Qt.colorEqual(corner, edge), "corner " + corner + " edge " + edge)
            else
                verify(corner.b > corner.r && corner.a === 1, "corner " + corner)
        }

        function test_error_message_wraps_and_selects() {
            const longMessage = "Сервер временно недоступен. Проверьте подключение к интернету и попробуйте ещё раз."
            const box = createTemporaryObject(errorComponent, root, { message: longMessage })
            let text = null
            for (let i = 0; i < box.children.length; ++i) {
                if (box.children[i].selectByMouse !== undefined)
                    text = box.children[i]
            }
            verify(text)
            compare(text.text, longMessage)
            verify(text.readOnly)
            verify(text.selectByMouse)
            verify(text.lineCount > 1)
            verify(box.height >= text.implicitHeight)
        }
    }

    // The controls are built on the style-free templates: what the Basic
    // style gave them (tooltips, placeholders, a busy indicator) they draw
    // or bring themselves.
    TestCase {
        name: "TemplateControls"
        when: windowShown

        function test_icon_button_tooltip_shows_on_hover() {
            const button = createTemporaryObject(iconButtonComponent, root)
            verify(button)
            compare(button.Accessible.name, "Удалить проект")
            mouseMove(button, button.width / 2, button.height / 2)
            const tip = T.ToolTip.toolTip
            tryVerify(() => tip.visible, 3000)
            compare(tip.text, "Удалить проект")
            mouseMove(root, 5, 5)
            tryVerify(() => !tip.visible, 3000)
        }

        function test_icon_button_spinner_only_while_busy() {
            const button = createTemporaryObject(iconButtonComponent, root)
            const spinners = () => {
                let found = 0
                const visit = item => {
                    if (item.toString().startsWith("Spinner"))
                        ++found
                    for (let i = 0; i < item.children.length; ++i)
                        visit(item.children[i])
                }
                visit(button)
                return found
            }
            compare(spinners(), 0)
            button.busy = true
            compare(spinners(), 1)
            button.busy = false
            compare(spinners(), 0)
        }

        function test_field_placeholder_until_text() {
            const field = createTemporaryObject(fieldComponent, root)
            let placeholder = null
            for (let i = 0; i < field.children.length; ++i) {
                if (field.children[i].text === "Найти задачу")
                    placeholder = field.children[i]
            }
            verify(placeholder)
            verify(placeholder.visible)
            verify(field.implicitWidth >= placeholder.implicitWidth)
            field.text = "корзина"
            verify(!placeholder.visible)
            field.text = ""
            verify(placeholder.visible)
        }
    }

    Component {
        id: appDialogComponent
        AppDialog {
            title: "Вопрос"
            contentItem: Text {
                text: "Содержимое"
            }
        }
    }

    SignalSpy {
        id: rejectedSpy
        signalName: "rejected"
    }

    TestCase {
        name: "AppDialog"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            rejectedSpy.clear()
        }

        function openDialog(properties) {
            const dialog = createTemporaryObject(appDialogComponent, root, properties)
            verify(dialog)
            rejectedSpy.target = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        // What the header shows follows what the dialog gives; the title is
        // both the heading and the dialog's accessible name.
        function test_header_data() {
            return [
                { tag: "title only", props: {}, icon: false, subtitle: false, close: false },
                { tag: "icon", props: { iconName: "schedule" }, icon: true, subtitle: false, close: false },
                { tag: "subtitle", props: { subtitle: "Пояснение" }, icon: false, subtitle: true, close: false },
                { tag: "closable", props: { closable: true }, icon: false, subtitle: false, close: true },
                { tag: "everything", props: { iconName: "insights", subtitle: "Пояснение", closable: true },
                  icon: true, subtitle: true, close: true }
            ]
        }

        function test_header(data) {
            const dialog = openDialog(data.props)
            const heading = findChild(dialog.header, "dialogHeading")
            compare(heading.text, "Вопрос")
            compare(heading.Accessible.name, "Вопрос")
            compare(heading.Accessible.role, Accessible.Heading)
            compare(findChild(dialog.header, "dialogIcon").visible, data.icon)
            compare(findChild(dialog.header, "dialogSubtitle").visible, data.subtitle)
            // Without one there is no hidden button a screen reader could find.
            const close = findChild(dialog.header, "closeButton")
            compare(close !== null, data.close)
            if (close)
                verify(close.visible)
        }

        function test_close_button_rejects() {
            const dialog = openDialog({ closable: true })
            const close = findChild(dialog.header, "closeButton")
            compare(close.Accessible.name, "Закрыть")
            mouseClick(close)
            tryCompare(dialog, "visible", false)
            compare(rejectedSpy.count, 1)
        }

        // Escape closes; a click beside the card does not, unless the dialog says so.
        function test_escape_closes_outside_click_does_not() {
            const dialog = openDialog({})
            mouseClick(root, 5, 5)
            verify(dialog.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        // With a dialog over another, Escape closes the one on top and leaves
        // the one below open; the next Escape closes that one too.
        function test_escape_closes_the_topmost_of_two() {
            const below = openDialog({ title: "Снизу" })
            const above = openDialog({ title: "Сверху" })
            keyClick(Qt.Key_Escape)
            tryCompare(above, "visible", false)
            verify(below.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(below, "visible", false)
        }

        function test_width_data() {
            return [
                { tag: "narrower than the window", maxWidth: 440, width: 440 },
                { tag: "kept 24 pixels from each edge", maxWidth: 2000, width: 800 - 48 }
            ]
        }

        function test_width(data) {
            const dialog = openDialog({ maxWidth: data.maxWidth })
            compare(dialog.width, data.width)
        }
    }
}
