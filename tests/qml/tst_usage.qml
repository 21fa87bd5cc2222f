import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The usage dialog over a real Usage controller fed from QML: the count
// line, the search, both empty states and a failed load.
Item {
    id: root
    width: 1200
    height: 820

    Component {
        id: fixtureComponent
        UsageFixture {}
    }

    Component {
        id: dialogComponent
        UsageDialog {}
    }

    readonly property string fiveRows: JSON.stringify({ by_task: [
        { task_title: "Оплата картой", project_title: "Интернет-магазин", runs: 3, input_tokens: 1200,
          input_cache_hit_tokens: 1000, input_cache_miss_tokens: "500", output_tokens: 300, actual_cost_rub: 4250 },
        { task_title: "Фильтры каталога", project_title: "Интернет-магазин", runs: 1, input_tokens: 10.9,
          output_tokens: 1, actual_cost_rub: 100 },
        { project_title: "Лендинг", runs: "abc", input_tokens: 5, output_tokens: 5, actual_cost_rub: 1 },
        { task_title: "Бот", project_title: "Поддержка", runs: 2, actual_cost_rub: 0 },
        { task_title: "Импорт прайса", project_title: "CRM", runs: 1234567, actual_cost_rub: 150000 },
        "не строка", 7
    ] })

    TestCase {
        id: usageCase
        name: "Usage"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function findByName(item, name) {
            if (!item)
                return null
            if (item.Accessible && item.Accessible.name === name && item.visible)
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = findByName(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        property var fixture
        // The dialog of the test goes before its fixture, whose usage it reads to the end.
        property var dialog: null

        function cleanup() {
            if (dialog)
                dialog.destroy()
            dialog = null
        }

        function openDialog(answer, failure) {
            fixture = createTemporaryObject(fixtureComponent, root, { answer: answer || "", failure: failure || "" })
            const dialog = createTemporaryObject(dialogComponent, root, { usage: fixture.usage })
            usageCase.dialog = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            tryCompare(fixture.usage, "loading", false)
            return dialog
        }

        function test_search_and_count_line() {
            const dialog = openDialog(root.fiveRows)
            const count = child(dialog.contentItem, "countLine")
            compare(count.text, "Задачи (5)")
            const list = child(dialog.contentItem, "usageRows")
            tryCompare(list, "count", 5)
            tryVerify(() => findByName(list, "Оплата картой, Интернет-магазин, " + Format.rubles(4250)))
            verify(findByName(list, "Без задачи, Лендинг, " + Format.rubles(1)))

            // Mixed case with blanks around it finds the lower-case project.
            const field = child(dialog.contentItem, "usageSearch")
            field.text = "  ИНТЕРНЕТ "
            tryCompare(count, "text", "Найдено 2 из 5")
            tryCompare(list, "count", 2)
            verify(findByName(dialog.contentItem, "Очистить"))

            // A missing title is not found by its placeholder.
            field.text = "без задачи"
            tryCompare(count, "text", "Найдено 0 из 5")
            const placeholder = findByName(dialog.contentItem, "Ничего не найдено")
            verify(placeholder)
            verify(findByName(dialog.contentItem, "Измените запрос или очистите поиск."))
            const clear = findByName(dialog.contentItem, "Очистить поиск")
            verify(clear)
            clear.clicked()
            compare(field.text, "")
            tryCompare(count, "text", "Задачи (5)")
            tryCompare(list, "count", 5)
            verify(!findByName(dialog.contentItem, "Ничего не найдено"))
            dialog.close()
        }

        function test_no_rows_at_all() {
            const dialog = openDialog(JSON.stringify({ by_task: [1, "x"] }))
            const count = child(dialog.contentItem, "countLine")
            compare(count.text, "Задачи (0)")
            verify(findByName(dialog.contentItem, "Расходов пока нет"))
            verify(findByName(dialog.contentItem,
                              "Когда Orvane начнет запускать задачи, здесь появятся цена и токены по каждой задаче."))
            // A query over no rows keeps the "no usage" form.
            child(dialog.contentItem, "usageSearch").text = "магазин"
            tryCompare(count, "text", "Найдено 0 из 0")
            verify(findByName(dialog.contentItem, "Расходов пока нет"))
            verify(!findByName(dialog.contentItem, "Очистить поиск"))
            dialog.close()
        }

        // The task and project columns keep their widths, the heads stand
        // over their cells, and the whole table fits the widest dialog.
        function test_column_widths() {
            const dialog = openDialog(root.fiveRows)
            const list = child(dialog.contentItem, "usageRows")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const first = list.itemAtIndex(0)
            const task = child(first, "taskCell")
            const project = child(first, "projectCell")
            compare(task.width, 260)
            compare(project.width, 180)
            compare(project.x - task.x, 260)
            compare(child(first, "runsCell").x - project.x, 180)
            // At the dialog's full width every column shows without scrolling sideways.
            compare(dialog.width, 1080)
            const table = child(dialog.contentItem, "usageTable")
            verify(table.contentWidth <= table.width, table.contentWidth + " > " + table.width)
            dialog.close()
        }

        function test_failed_load_then_refresh() {
            const dialog = openDialog(root.fiveRows, "Connection refused")
            const error = child(dialog.contentItem, "usageError")
            verify(error.visible)
            verify(error.message.length > 0)
            verify(!child(dialog.contentItem, "countLine").visible)

            // The next successful load replaces the error.
            fixture.failure = ""
            const refresh = findByName(dialog.header, "Обновить")
            verify(refresh)
            refresh.clicked()
            tryCompare(dialog.usage, "loading", false)
            verify(!error.visible)
            tryCompare(child(dialog.contentItem, "countLine"), "text", "Задачи (5)")
            dialog.close()
            // Closing drops the rows.
            tryCompare(dialog.usage.rows, "count", 0)
        }
    }
}
