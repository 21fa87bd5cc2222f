import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The schedule dialog of a task's plan and the list of schedules, over the
// real task screen and schedules of a home filled as the screenshots show it.
Item {
    id: root
    width: 1100
    height: 760

    // The real home states and the staged task's screen of the screenshots.
    Component {
        id: fixtureComponent
        SampleHome {}
    }

    Component {
        id: planPanelComponent
        PlanPanel {
            width: 800
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: scheduleDialogComponent
        ScheduleDialog {}
    }

    Component {
        id: schedulesDialogComponent
        SchedulesDialog {}
    }

    TestCase {
        name: "Schedule"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
        }

        // A list dialog goes before the fixture whose schedules it reads to the end.
        property var listDialog: null

        function cleanup() {
            if (listDialog)
                listDialog.destroy()
            listDialog = null
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        // The staged task's screen in the shop's home (its schedules take what
        // the dialog schedules); `withoutEstimate` leaves step 2 without a cost.
        function planningScreen(withoutEstimate) {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const home = fixture.shop()
            const screen = fixture.planningScreen(home, withoutEstimate === true)
            return { fixture: fixture, home: home, screen: screen }
        }

        function openScheduleDialog() {
            const sample = planningScreen()
            const dialog = createTemporaryObject(scheduleDialogComponent, root, { screen: sample.screen })
            dialog.open()
            tryCompare(dialog, "opened", true)
            return { dialog: dialog, fixture: sample.fixture, home: sample.home }
        }

        // A local time as the list shows it, that many days from today.
        function stamp(days, hours, minutes) {
            const today = new Date()
            return Qt.formatDateTime(new Date(today.getFullYear(), today.getMonth(), today.getDate() + days, hours,
                                              minutes), "dd.MM.yyyy HH:mm")
        }

        function test_parse_moment_data() {
            return [
                { tag: "full", date: "05.03.2031", time: "09:30", at: new Date(2031, 2, 5, 9, 30) },
                { tag: "short numbers, spaces", date: " 5.3.2031 ", time: "9:05 ", at: new Date(2031, 2, 5, 9, 5) },
                { tag: "a minute after now", date: "01.01.2030", time: "12:01", at: new Date(2030, 0, 1, 12, 1) },
                { tag: "now is past", date: "01.01.2030", time: "12:00", field: "time",
                  error: "Это время уже прошло. Выберите время в будущем." },
                { tag: "last year", date: "31.12.2029", time: "23:59", field: "time",
                  error: "Это время уже прошло. Выберите время в будущем." },
                { tag: "no such day", date: "31.02.2031", time: "10:00", field: "date",
                  error: "Такой даты нет в календаре: проверьте день и месяц." },
                { tag: "month 13", date: "01.13.2031", time: "10:00", field: "date",
                  error: "Такой даты нет в календаре: проверьте день и месяц." },
                { tag: "iso date", date: "2031-03-05", time: "10:00", field: "date",
                  error: "Укажите дату в формате ДД.ММ.ГГГГ." },
                { tag: "empty date", date: "", time: "10:00", field: "date",
                  error: "Укажите дату в формате ДД.ММ.ГГГГ." },
                { tag: "hour 24", date: "05.03.2031", time: "24:00", field: "time",
                  error: "Такого времени нет: часы от 00 до 23, минуты от 00 до 59." },
                { tag: "minute 60", date: "05.03.2031", time: "10:60", field: "time",
                  error: "Такого времени нет: часы от 00 до 23, минуты от 00 до 59." },
                { tag: "no colon", date: "05.03.2031", time: "1000", field: "time",
                  error: "Укажите время в формате ЧЧ:ММ." },
            ]
        }

        function test_parse_moment(data) {
            const dialog = createTemporaryObject(scheduleDialogComponent, root, { screen: planningScreen().screen })
            const result = dialog.parseMoment(data.date, data.time, new Date(2030, 0, 1, 12, 0, 30))
            if (data.at) {
                verify(result.at, JSON.stringify(result))
                compare(result.at.getTime(), data.at.getTime())
            } else {
                verify(!result.at)
                compare(result.error, data.error)
                compare(result.field, data.field)
            }
        }

        function test_dialog_proposes_an_hour_ahead_and_schedules_only_a_future_time() {
            const opened = openScheduleDialog()
            const dialog = opened.dialog
            const home = opened.home
            const dateField = child(dialog.contentItem, "dateField")
            const timeField = child(dialog.contentItem, "timeField")
            const error = child(dialog.contentItem, "scheduleError")
            // The screen's development prompt: the task and its plan.
            verify(dialog.screen.developmentPrompt.indexOf("Платёжный шлюз") >= 0, dialog.screen.developmentPrompt)
            compare(child(dialog.contentItem, "promptField").text, dialog.screen.developmentPrompt)

            // An hour from the opening, on a whole minute.
            const proposed = dialog.parseMoment(dateField.text, timeField.text, new Date())
            verify(proposed.at, dateField.text + " " + timeField.text)
            const ahead = (proposed.at.getTime() - Date.now()) / 1000
            verify(ahead > 3400 && ahead <= 3660, "proposed " + ahead + " s ahead")

            // A past time: the error shows, the dialog stays, nothing is scheduled.
            const before = home.schedules.count
            dateField.text = "01.01.2020"
            const submit = child(dialog.footer, "submitButton")
            submit.clicked()
            verify(error.visible)
            compare(error.message, "Это время уже прошло. Выберите время в будущем.")
            verify(timeField.hasError)
            verify(dialog.opened)
            compare(home.schedules.count, before)

            // Weekly from a future time, with the prompt as typed.
            const scheduled = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "scheduled" })
            dateField.text = "05.03.2031"
            timeField.text = "07:45"
            child(dialog.contentItem, "kind_weekly").clicked()
            compare(dialog.kind, "weekly")
            child(dialog.contentItem, "promptField").text = "Только шаг 2"
            submit.clicked()
            tryCompare(dialog, "visible", false)
            compare(home.schedules.count, before + 1)
            const added = opened.fixture.lastSchedule(home)
            compare(added.nextRunAt.getTime(), new Date(2031, 2, 5, 7, 45).getTime())
            compare(added.kind, "weekly")
            compare(added.prompt, "Только шаг 2")
            compare(scheduled.count, 1)
            compare(scheduled.signalArguments[0][0], "05.03.2031 07:45")
            compare(scheduled.signalArguments[0][1], "Каждую неделю")
        }

        // Typed dates and a prompt are not thrown away by a click beside the card.
        function test_dialog_keeps_its_fields_through_a_click_outside() {
            const dialog = openScheduleDialog().dialog
            const dateField = child(dialog.contentItem, "dateField")
            const promptField = child(dialog.contentItem, "promptField")
            dateField.text = "05.03.2031"
            promptField.text = "Только шаг 2"
            mouseClick(root, 4, 4)
            verify(dialog.opened)
            compare(dateField.text, "05.03.2031")
            compare(promptField.text, "Только шаг 2")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        function test_steps_label_data() {
            return [
                { tag: "1", n: 1, label: "1 шаг" }, { tag: "3", n: 3, label: "3 шага" },
                { tag: "5", n: 5, label: "5 шагов" }, { tag: "11", n: 11, label: "11 шагов" },
                { tag: "12", n: 12, label: "12 шагов" }, { tag: "21", n: 21, label: "21 шаг" },
                { tag: "104", n: 104, label: "104 шага" }, { tag: "111", n: 111, label: "111 шагов" },
            ]
        }

        function test_steps_label(data) {
            const panel = createTemporaryObject(planPanelComponent, root, { screen: planningScreen().screen })
            compare(panel.stepsLabel(data.n), data.label)
        }

        function test_plan_panel_steps_and_actions() {
            const sample = planningScreen(true)
            const screen = sample.screen
            const panel = createTemporaryObject(planPanelComponent, root, { screen: screen })
            compare(child(panel, "planStepCount").label, "3 шага")
            const steps = child(panel, "planSteps")
            tryVerify(() => steps.itemAtIndex(1) !== null)
            compare(steps.itemAtIndex(0).Accessible.name, "Шаг 1: Форма оплаты, 8,00 ₽")
            compare(steps.itemAtIndex(1).Accessible.name, "Шаг 2: Платёжный шлюз")

            // "Запустить разработку" starts the plan's run in the home's runs;
            // while it goes, neither action shows.
            const actions = child(panel, "developmentActions")
            verify(actions.visible)
            verify(screen.canStartDevelopment)
            child(panel, "startDevelopmentButton").clicked()
            verify(screen.running)
            verify(sample.home.runs.runningTaskIds.indexOf("t-plan") >= 0, sample.home.runs.runningTaskIds)
            verify(!screen.canStartDevelopment)
            verify(!actions.visible)

            // Folded, only the header stays.
            const unfolded = panel.implicitHeight
            child(panel, "planToggle").clicked()
            verify(!steps.visible)
            tryVerify(() => panel.implicitHeight < unfolded - 100)
        }

        function test_schedules_list_shows_empty_state_then_rows() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const home = fixture.signedIn()
            const dialog = createTemporaryObject(schedulesDialogComponent, root, { schedules: home.schedules })
            listDialog = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            const empty = child(dialog.contentItem, "schedulesEmpty")
            const list = child(dialog.contentItem, "scheduleList")
            verify(empty.visible)
            verify(!list.visible)

            // The shop's schedules: a daily one running now, a weekly one
            // switched off, one that never ran.
            fixture.fillShop(home)
            verify(!empty.visible)
            verify(list.visible)
            tryVerify(() => list.itemAtIndex(2) !== null)
            const daily = list.itemAtIndex(0)
            compare(daily.Accessible.name, "Расписание: Разработка: Новая карточка товара")
            compare(child(daily, "nextRunText").text, "Следующий запуск: " + stamp(1, 9, 0))
            compare(child(daily, "lastRunText").text, "Последний запуск: " + stamp(0, 9, 0))
            verify(child(daily, "runningMark").visible)
            const once = list.itemAtIndex(2)
            compare(child(once, "lastRunText").text, "Ещё не запускалось")
            verify(!child(once, "runningMark").visible)

            const weekly = list.itemAtIndex(1)
            compare(child(weekly, "nextRunText").text, "Выключено")
            compare(child(weekly, "lastRunText").text, "Последний запуск: " + stamp(-2, 22, 30))
            const toggle = child(weekly, "enabledSwitch")
            compare(toggle.Accessible.name, "Включить расписание Разработка: Тесты для корзины")
            verify(!toggle.checked)
            toggle.toggle()
            toggle.toggled()
            verify(fixture.schedule(home, "s2").enabled)
            verify(toggle.checked)
            compare(child(weekly, "nextRunText").text, "Следующий запуск: " + stamp(5, 22, 30))
            // The switch shows the model, also when the change comes from elsewhere.
            home.schedules.setEnabled("s2", false)
            verify(!toggle.checked)
            compare(child(weekly, "nextRunText").text, "Выключено")

            const remove = child(once, "deleteSchedule")
            compare(remove.Accessible.name, "Удалить расписание Разработка: Тёмная тема сайта")
            remove.clicked()
            compare(fixture.schedule(home, "s3"), {})
            compare(home.schedules.count, 2)
            dialog.close()
        }
    }
}
