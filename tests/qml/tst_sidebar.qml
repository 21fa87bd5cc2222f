import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: projectsComponent
        ListModel {}
    }

    Component {
        id: sidebarComponent
        Sidebar {
            height: root.height
            email: "anna@example.ru"
            selectedId: "p1"
            collapsed: false
            compact: false
            balanceRub: 123450
            balanceLoading: false
            darkMode: false
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    TestCase {
        name: "Sidebar"
        when: windowShown

        // runningIds: the server ids of the projects a local agent works in.
        function makeSidebar(titles, properties, runningIds) {
            const projects = createTemporaryObject(projectsComponent, root)
            for (let i = 0; i < titles.length; ++i) {
                projects.append({ projectId: "p" + (i + 1), title: titles[i], path: "/home/anna/Work/" + titles[i],
                                  serverProjectId: "s" + (i + 1), initial: titles[i].trim().length > 0
                                  ? String.fromCodePoint(titles[i].trim().codePointAt(0)).toUpperCase() : "",
                                  selected: i === 0, running: (runningIds || []).indexOf("s" + (i + 1)) >= 0 })
            }
            const props = Object.assign({ projects: projects }, properties || {})
            return createTemporaryObject(sidebarComponent, root, props)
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

        function findByText(item, text) {
            if (item.text === text && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function findRail(item, label) {
            if (item.label === label && item.initial !== undefined && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findRail(item.children[i], label)
                if (found)
                    return found
            }
            return null
        }

        function init() {
            failOnWarning(/.?/)
        }

        function test_search_appears_at_five_projects() {
            let sidebar = makeSidebar(["Магазин", "Блог", "Склад", "Бот"])
            verify(!findByName(sidebar, "Найти проект"))
            sidebar = makeSidebar(["Магазин", "Блог", "Склад", "Бот", "CRM"])
            const field = findByName(sidebar, "Найти проект")
            verify(field)

            // Capitals find a small-letter title; the badge still counts all projects.
            field.text = "МАГАЗ"
            tryCompare(sidebar, "searchText", "МАГАЗ")
            tryVerify(() => findByName(sidebar, "Проект Магазин"))
            verify(!findByName(sidebar, "Проект Блог"))
            verify(findByName(sidebar, "Проектов: 5"))
            verify(findByName(sidebar, "Очистить"))

            // Only spaces: every project and no clear button.
            field.text = "   "
            tryVerify(() => findByName(sidebar, "Проект Блог"))
            verify(!findByName(sidebar, "Очистить"))

            // Nothing matches: the empty search with its reset.
            field.text = "нет такого"
            tryVerify(() => findByName(sidebar, "Проект не найден"))
            const reset = findByName(sidebar, "Сбросить")
            verify(reset)
            reset.clicked()
            compare(field.text, "")
            tryVerify(() => findByName(sidebar, "Проект Бот"))
        }

        function test_rail_buttons() {
            const sidebar = makeSidebar(["🚀 Запуск", "   ", "магазин"], { collapsed: true }, ["s3"])
            verify(!findByName(sidebar, "Найти проект"))
            const rocket = findByName(sidebar, "🚀 Запуск")
            verify(rocket)
            compare(rocket.initial, "🚀")
            verify(rocket.selected)
            tryVerify(() => findRail(sidebar, "   "))
            const blank = findRail(sidebar, "   ")
            compare(blank.initial, "")
            // A project whose agent runs cannot be chosen from the rail.
            const running = findByName(sidebar, "магазин")
            verify(running.running)
            verify(!running.enabled)
            // Not compact: the logo unfolds; compact: it only explains.
            verify(findByName(sidebar, "Развернуть меню"))
            sidebar.compact = true
            verify(findByName(sidebar, "Меню свернуто для узкого окна"))
        }

        function test_profile_menu_entries() {
            const sidebar = makeSidebar(["Магазин"], { darkMode: true })
            const anchor = findByName(sidebar, "Профиль")
            verify(anchor)
            // Built when first opened.
            compare(sidebar.profileMenu, null)
            anchor.clicked()
            const profileMenu = sidebar.profileMenu
            tryCompare(profileMenu, "opened", true)
            const texts = []
            for (let i = 0; i < profileMenu.count; ++i) {
                const item = profileMenu.itemAt(i)
                texts.push(item.text === undefined ? "—" : item.text)
            }
            compare(texts, ["Баланс: " + Format.rubles(123450), "—", "MCP серверы", "Расписание", "Светлая тема", "Уведомления о запусках", "Логи", "—", "Выйти"])
            verify(!profileMenu.itemAt(0).enabled)
            profileMenu.close()
        }

        function findNamed(item, name) {
            if (item.objectName === name)
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = findNamed(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // The run notifications' switch: named by its label, it reports a
        // flip without closing the menu and shows the saved choice.
        function test_run_notifications_switch() {
            const sidebar = makeSidebar(["Магазин"], { runNotifications: true })
            const flips = signalSpyComponent.createObject(sidebar, { target: sidebar, signalName: "setRunNotifications" })
            findByName(sidebar, "Профиль").clicked()
            const menu = sidebar.profileMenu
            tryCompare(menu, "opened", true)
            const entry = findNamed(menu.contentItem, "runNotificationsEntry")
            verify(entry)
            const toggle = findNamed(entry, "menuSwitch")
            verify(toggle)
            compare(toggle.Accessible.name, "Уведомления о запусках")
            compare(toggle.Accessible.role, Accessible.CheckBox)
            verify(toggle.checked)

            mouseClick(toggle)
            compare(flips.count, 1)
            compare(flips.signalArguments[0][0], false)
            verify(menu.opened)
            // Nothing saved it yet: the switch still shows the choice it was given.
            verify(toggle.checked)
            sidebar.runNotifications = false
            verify(!toggle.checked)
            compare(entry.iconName, "notifications_off")

            // A click beside the switch flips it too.
            mouseClick(entry, 30, entry.height / 2)
            compare(flips.count, 2)
            compare(flips.signalArguments[1][0], true)
            verify(menu.opened)
            menu.close()
        }

        // The 3-second poll raises the loading flag for every request: only the
        // first read, with no amount yet, shows "loading"; later reads keep the
        // amount and its colour on screen.
        function test_balance_does_not_blink() {
            const sidebar = makeSidebar(["Магазин"], { balanceRub: 0, balanceLoading: true })
            compare(sidebar.balanceLabel, "Баланс загружается...")
            compare(sidebar.balanceColor, Theme.textMuted)
            const label = findByText(sidebar, "Баланс загружается...")
            verify(label)

            sidebar.balanceRub = 5000
            sidebar.balanceLoading = false
            compare(label.text, Format.rubles(5000))
            const labelChanges = signalSpyComponent.createObject(sidebar, { target: label, signalName: "textChanged" })
            const colourChanges = signalSpyComponent.createObject(sidebar, { target: label, signalName: "colorChanged" })

            // Two polls that both succeed with the same amount: nothing on screen changes.
            for (let poll = 0; poll < 2; ++poll) {
                sidebar.balanceLoading = true
                compare(label.text, Format.rubles(5000))
                sidebar.balanceLoading = false
            }
            compare(labelChanges.count, 0)

            // A charge arrives with the next poll: the new amount, at once.
            sidebar.balanceLoading = true
            sidebar.balanceRub = 3500
            compare(label.text, Format.rubles(3500))
            sidebar.balanceLoading = false
            compare(labelChanges.count, 1)

            // An empty wallet stays red through the next reads.
            sidebar.balanceRub = 0
            compare(label.color, Theme.lightPalette.danger)
            const redSince = colourChanges.count
            sidebar.balanceLoading = true
            compare(label.text, Format.rubles(0))
            compare(label.color, Theme.lightPalette.danger)
            sidebar.balanceLoading = false
            compare(colourChanges.count, redSince)

            // A new session has no balance yet: "loading" until one is read, whatever the flag says.
            sidebar.balanceKnown = false
            compare(label.text, "Баланс загружается...")
            sidebar.balanceLoading = false
            compare(label.text, "Баланс загружается...")
            sidebar.balanceKnown = true

            // The profile menu reads the same way while a poll runs.
            sidebar.balanceLoading = true
            findByName(sidebar, "Профиль").clicked()
            tryCompare(sidebar.profileMenu, "opened", true)
            compare(sidebar.profileMenu.itemAt(0).text, "Баланс: " + Format.rubles(0))
            sidebar.profileMenu.close()
        }

        function test_balance_colour() {
            const empty = makeSidebar(["Магазин"], { balanceRub: 0 })
            const one = makeSidebar(["Магазин"], { balanceRub: 1 })
            compare(empty.balanceColor, Theme.lightPalette.danger)
            compare(one.balanceColor, Theme.textMuted)
        }
    }
}
