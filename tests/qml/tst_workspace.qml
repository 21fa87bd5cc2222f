import QtQuick
import QtTest
import Orvane
import OrvaneTest

Item {
    id: root
    width: 1000
    height: 700

    // One project's list: a task in every status, two of them chats.
    readonly property var projectTasks: [
        { id: "t1", title: "Каталог товаров", description: "Фильтры по цене и бренду", status: "discussion", taskMode: "chat", updatedAgo: 5, createdAgo: 600 },
        { id: "t2", title: "Оплата картой", description: "Подключить эквайринг", status: "planning", taskMode: "staged", updatedAgo: 30, createdAgo: 500 },
        { id: "t3", title: "Корзина", description: "", status: "development", taskMode: "staged", updatedAgo: 90, createdAgo: 400 },
        { id: "t4", title: "Поиск по сайту", description: "Опечатки в запросах", status: "done", taskMode: "chat", updatedAgo: 200, createdAgo: 300 },
        { id: "t5", title: "Письма клиентам", description: "Шаблоны писем", status: "discussion", taskMode: "staged", updatedAgo: 300, createdAgo: 100 }
    ]

    Component {
        id: fixtureComponent
        TaskListFixture {}
    }

    Component {
        id: workspaceComponent
        ProjectWorkspace {
            anchors.fill: parent
            projectTitle: "Интернет-магазин"
            projectPath: "/home/anna/projects/shop"
            loadingTasks: false
            creatingTask: false
            error: ""
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ProjectWorkspace"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        // The task list of the last workspace made.
        property var fixture

        // runState: { running, waiting }, the ids of the tasks a local agent works on.
        function makeWorkspace(tasks, properties, runState) {
            fixture = createTemporaryObject(fixtureComponent, root,
                                            Object.assign({ tasks: tasks }, runState || {}))
            const props = Object.assign({ tasks: fixture.model }, properties || {})
            const workspace = createTemporaryObject(workspaceComponent, root, props)
            verify(workspace)
            return workspace
        }

        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName })
        }

        function child(workspace, name) {
            const item = findChild(workspace, name)
            verify(item, name)
            return item
        }

        // Parts shown only in some states exist only while shown.
        function shown(workspace, name) {
            const item = findChild(workspace, name)
            return item !== null && item.visible
        }

        // The card in row `row`, once the list has laid it out.
        function cardAt(workspace, row) {
            const list = child(workspace, "taskList")
            // Cards are built as they scroll in.
            list.positionViewAtIndex(row, ListView.Contain)
            tryVerify(() => list.itemAtIndex(row) !== null)
            return list.itemAtIndex(row)
        }

        // Titles of the cards in list order.
        function shownTitles(workspace) {
            const list = child(workspace, "taskList")
            const titles = []
            for (let i = 0; i < list.count; ++i) {
                titles.push(list.model.data(list.model.index(i, 0)))
            }
            return titles
        }

        function test_chips_count_all_tasks_and_filter_the_list_data() {
            return [
                { tag: "all", chip: "filterAll", count: 5, shown: 5 },
                { tag: "running", chip: "filterRunning", count: 2, shown: 2 },
                { tag: "attention", chip: "filterAttention", count: 0, shown: 0 },
                { tag: "done", chip: "filterDone", count: 1, shown: 1 },
                { tag: "chat", chip: "filterChat", count: 2, shown: 2 }
            ]
        }

        function test_chips_count_all_tasks_and_filter_the_list(data) {
            // t5 runs locally: running by the agent, t3 by its status.
            const workspace = makeWorkspace(root.projectTasks, {}, { running: ["t5"] })
            const chip = child(workspace, data.chip)
            compare(findChild(chip, "countText").text, String(data.count))
            mouseClick(chip)
            verify(chip.selected)
            compare(child(workspace, "taskList").count, data.shown)
            // The counters cover every task whatever the filter shows.
            compare(findChild(child(workspace, "filterAll"), "countText").text, "5")
            compare(child(workspace, "totalBadge").text, "5 задач")
            compare(shown(workspace, "noTasksMatch"), data.shown === 0)
        }

        function test_badge_reads_the_total_with_one_word() {
            const workspace = makeWorkspace(root.projectTasks.slice(0, 1))
            compare(child(workspace, "totalBadge").text, "1 задач")
            fixture.tasks = []
            compare(child(workspace, "totalBadge").text, "0 задач")
        }

        function test_no_match_resets_search_and_filter() {
            const workspace = makeWorkspace(root.projectTasks)
            const search = child(workspace, "searchField")

            // Only the filter hides them: the filter-off icon.
            mouseClick(child(workspace, "filterAttention"))
            verify(shown(workspace, "noTasksMatch"))
            compare(child(child(workspace, "noTasksMatch"), "noMatchIcon").name, "filter_alt_off")

            // "Фильтры" matches an open task only; with "done" nothing is left.
            mouseClick(child(workspace, "filterDone"))
            search.text = "  ФИЛЬТРЫ "
            verify(shown(workspace, "noTasksMatch"))
            compare(child(child(workspace, "noTasksMatch"), "noMatchIcon").name, "search_off")
            verify(shown(workspace, "clearSearchButton"))

            // Reset clears both; the sort stays.
            workspace.resetFilters()
            child(workspace, "sortMenuButton").sortChosen("created")
            search.text = "нет такого"
            verify(shown(workspace, "noTasksMatch"))
            mouseClick(child(child(workspace, "noTasksMatch"), "resetButton"))
            compare(search.text, "")
            verify(child(workspace, "filterAll").selected)
            tryVerify(() => !shown(workspace, "noTasksMatch"))
            compare(child(workspace, "taskList").count, 5)
            compare(child(workspace, "sortMenuButton").sort, "created")
            compare(shownTitles(workspace)[0], "Письма клиентам")
        }

        function test_search_finds_status_labels_and_descriptions() {
            const workspace = makeWorkspace(root.projectTasks)
            const search = child(workspace, "searchField")
            search.text = "разработка"
            compare(shownTitles(workspace), ["Корзина"])
            search.text = "эквайринг"
            compare(shownTitles(workspace), ["Оплата картой"])
            // A blank search shows everything and no clear button.
            search.text = "   "
            compare(child(workspace, "taskList").count, 5)
            verify(!shown(workspace, "clearSearchButton"))
        }

        function test_sort_menu_orders_the_list() {
            const workspace = makeWorkspace(root.projectTasks, {}, { running: ["t4"] })
            const sortButton = child(workspace, "sortMenuButton")
            compare(findChild(sortButton, "sortLabel").text, "Обновлены")
            compare(shownTitles(workspace)[0], "Каталог товаров")

            mouseClick(sortButton)
            const menu = findChild(sortButton, "sortMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(sortButton, "sortStatus"))
            tryCompare(menu, "visible", false)
            compare(findChild(sortButton, "sortLabel").text, "Статус")
            // Running first (t4 is done but its agent runs), then by rank.
            compare(shownTitles(workspace), ["Корзина", "Поиск по сайту", "Оплата картой", "Каталог товаров",
                                             "Письма клиентам"])
        }

        function test_create_buttons_follow_creating_and_loading() {
            const workspace = makeWorkspace(root.projectTasks)
            const create = child(workspace, "createButton")
            verify(create.enabled && !create.busy)
            workspace.creatingTask = true
            verify(!create.enabled && create.busy)
            compare(create.busyText, "Создаём...")
            workspace.creatingTask = false
            workspace.loadingTasks = true
            verify(!create.enabled && !create.busy)
            verify(shown(workspace, "refreshLoader"))
            // Tasks are there: no page loader while the list refreshes.
            verify(!shown(workspace, "pageLoader"))
        }

        function test_no_tasks_loading_then_first_task_card() {
            const workspace = makeWorkspace([], { loadingTasks: true })
            verify(shown(workspace, "pageLoader"))
            verify(!shown(workspace, "firstTaskCard"))
            verify(!shown(workspace, "noTasksMatch"))
            compare(findChild(child(workspace, "fourthMetric"), "metricValue").text, "0")
            compare(findChild(child(workspace, "filterDone"), "countText").text, "0")

            workspace.loadingTasks = false
            verify(!shown(workspace, "pageLoader"))
            verify(shown(workspace, "firstTaskCard"))
            const first = child(workspace, "firstTaskButton")
            workspace.creatingTask = true
            verify(!first.enabled && first.busy)
        }

        // Both create buttons name Ctrl+N in their tooltips; their names stay the label.
        function test_create_buttons_name_their_shortcut_data() {
            return [
                { tag: "header", tasks: "projectTasks", name: "createButton" },
                { tag: "first task", tasks: "", name: "firstTaskButton" },
            ]
        }

        function test_create_buttons_name_their_shortcut(data) {
            const workspace = makeWorkspace(data.tasks ? root[data.tasks] : [])
            const button = child(workspace, data.name)
            compare(button.tooltip, "Создать чат (Ctrl+N)")
            compare(button.Accessible.name, "Создать чат")
        }

        function test_fourth_metric_asks_for_help_once_a_task_fails() {
            const workspace = makeWorkspace(root.projectTasks)
            const fourth = child(workspace, "fourthMetric")
            compare(fourth.label, "Чаты")
            compare(findChild(fourth, "metricValue").text, "2")
            const changed = root.projectTasks.slice()
            changed[4] = Object.assign({}, changed[4], { status: "failed" })
            fixture.tasks = changed
            compare(fourth.label, "Помощь")
            compare(findChild(fourth, "metricValue").text, "1")
            compare(fourth.tint, Theme.danger)
        }

        function test_create_dialog_submits_trimmed_texts() {
            const workspace = makeWorkspace(root.projectTasks)
            const created = spy(workspace, "createTask")
            // Built when first asked for.
            verify(!findChild(workspace, "createTaskDialog"))
            mouseClick(child(workspace, "createButton"))
            const dialog = child(workspace, "createTaskDialog")
            tryCompare(dialog, "opened", true)
            const title = findChild(dialog.contentItem, "titleField")
            const description = findChild(dialog.contentItem, "descriptionField")
            tryVerify(() => title.activeFocus)

            // A blank title: Enter and "Создать" do nothing, the dialog stays.
            title.text = "   "
            keyClick(Qt.Key_Return)
            findChild(dialog.footer, "submitButton").clicked()
            verify(dialog.opened)
            compare(created.count, 0)

            // Enter in the description starts a new line.
            description.forceActiveFocus()
            description.text = "  Первая строка"
            description.cursorPosition = description.length
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_A)
            compare(description.text, "  Первая строка\na")
            verify(dialog.opened)

            title.text = "  Новый раздел блога  "
            title.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            compare(created.count, 1)
            compare(created.signalArguments[0][0], "Новый раздел блога")
            compare(created.signalArguments[0][1], "Первая строка\na")

            // Opened again, it starts empty; Escape gives nothing.
            mouseClick(child(workspace, "createButton"))
            tryCompare(dialog, "opened", true)
            compare(title.text, "")
            compare(description.text, "")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(created.count, 1)
        }

        function test_create_dialog_keeps_its_texts_through_a_click_outside() {
            const workspace = makeWorkspace(root.projectTasks)
            const created = spy(workspace, "createTask")
            mouseClick(child(workspace, "createButton"))
            const dialog = child(workspace, "createTaskDialog")
            tryCompare(dialog, "opened", true)
            const title = findChild(dialog.contentItem, "titleField")
            const description = findChild(dialog.contentItem, "descriptionField")
            title.text = "Черновик"
            description.text = "Длинное описание"

            // The shade's corner, well away from the card.
            mouseClick(root, 4, 4)
            verify(dialog.opened)
            compare(title.text, "Черновик")
            compare(description.text, "Длинное описание")
            findChild(dialog.footer, "submitButton").clicked()
            tryCompare(dialog, "visible", false)
            compare(created.count, 1)
            compare(created.signalArguments[0][0], "Черновик")
            compare(created.signalArguments[0][1], "Длинное описание")
        }

        function test_delete_confirms_and_blocks_other_deletions() {
            const workspace = makeWorkspace(root.projectTasks)
            const deleted = spy(workspace, "deleteTask")
            const opened = spy(workspace, "openTask")
            const list = child(workspace, "taskList")
            const first = cardAt(workspace, 0)
            compare(first.title, "Каталог товаров")

            // "Отмена" answers no.
            verify(!findChild(workspace, "confirmDeleteDialog"))
            mouseClick(findChild(first, "deleteButton"))
            const dialog = child(workspace, "confirmDeleteDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.heading, "Удалить задачу?")
            compare(dialog.body, "Задача «Каталог товаров» будет скрыта из проекта.")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(deleted.count, 0)

            mouseClick(findChild(first, "deleteButton"))
            tryCompare(dialog, "opened", true)
            const buttons = Array.from(dialog.footer.children).filter(c => c.text === "Удалить")
            compare(buttons.length, 1)
            mouseClick(buttons[0])
            tryCompare(dialog, "visible", false)
            compare(deleted.count, 1)
            compare(deleted.signalArguments[0][0], "t1")

            // One deletion at a time; the task being deleted cannot be opened.
            for (let i = 0; i < list.count; ++i) {
                verify(!findChild(cardAt(workspace, i), "deleteButton").enabled)
            }
            verify(first.deleting)
            mouseClick(first)
            wait(0)
            compare(opened.count, 0)

            // Another task's end changes nothing; this one's frees the buttons.
            workspace.taskDeletionFinished("t2")
            verify(first.deleting)
            workspace.taskDeletionFinished("t1")
            verify(!first.deleting)
            verify(findChild(cardAt(workspace, 1), "deleteButton").enabled)
        }

        function test_card_click_opens_the_task() {
            const workspace = makeWorkspace(root.projectTasks)
            const opened = spy(workspace, "openTask")
            const card = cardAt(workspace, 1)
            mouseClick(card, 200, card.height / 2)
            tryCompare(opened, "count", 1)
            compare(opened.signalArguments[0][0], "t2")
            compare(card.Accessible.name, "Задача: Оплата картой")
        }

        // The journey over the accessibility bus finds the controls by these names.
        function test_accessible_names() {
            const workspace = makeWorkspace(root.projectTasks)
            const card = cardAt(workspace, 0)
            compare(card.Accessible.name, "Задача: Каталог товаров")
            compare(findChild(card, "deleteButton").Accessible.name, "Удалить задачу")
            const search = child(workspace, "searchField")
            search.text = "корзина"
            compare(search.Accessible.name, "Найти задачу, статус или описание")
            compare(child(workspace, "clearSearchButton").Accessible.name, "Очистить поиск")
            compare(child(workspace, "sortMenuButton").Accessible.name, "Сортировка")
            compare(child(workspace, "filterAttention").Accessible.name, "Нужна помощь")
            compare(child(workspace, "createButton").Accessible.name, "Создать чат")
            compare(child(workspace, "taskList").count, 1)
            // The clear button empties the search.
            mouseClick(child(workspace, "clearSearchButton"))
            compare(search.text, "")
            compare(child(workspace, "taskList").count, 5)
        }

        function test_card_looks_data() {
            return [
                { tag: "chat discussion", status: "discussion", mode: "chat", running: false, label: "Бесконечный чат", mode_label: "чат", spinner: false },
                { tag: "staged discussion", status: "discussion", mode: "staged", running: false, label: "Чат с AI", mode_label: "план", spinner: false },
                { tag: "planning", status: "planning", mode: "staged", running: false, label: "План на согласовании", mode_label: "план", spinner: false },
                { tag: "failed", status: "failed", mode: "chat", running: false, label: "Нужна помощь", mode_label: "чат", spinner: false },
                { tag: "testing", status: "testing", mode: "staged", running: false, label: "AI работает", mode_label: "план", spinner: true },
                { tag: "done and running locally", status: "done", mode: "chat", running: true, label: "AI работает", mode_label: "чат", spinner: true },
                { tag: "done", status: "done", mode: "chat", running: false, label: "Готово", mode_label: "чат", spinner: false },
                // Its run waits for another run in its folder: no spinner, whatever its status.
                { tag: "waiting for its folder", status: "done", mode: "chat", running: true, waiting: true, label: "Ждёт окончания другого запуска в этой папке", mode_label: "чат", spinner: false },
                { tag: "testing, waiting for its folder", status: "testing", mode: "staged", running: true, waiting: true, label: "Ждёт окончания другого запуска в этой папке", mode_label: "план", spinner: false }
            ]
        }

        function test_card_looks(data) {
            const workspace = makeWorkspace([{ id: "x", title: "Задача", status: data.status, taskMode: data.mode, updatedAgo: 59 }],
                                            {}, { running: data.running ? ["x"] : [],
                                                  waiting: data.waiting ? ["x"] : [] })
            const card = cardAt(workspace, 0)
            compare(findChild(card, "statusChip").label, data.label)
            compare(findChild(card, "modeChip").label, data.mode_label)
            compare(shown(card, "cardSpinner"), data.spinner)
            compare(findChild(card, "cardTime").text, "59 мин")
        }
    }
}
