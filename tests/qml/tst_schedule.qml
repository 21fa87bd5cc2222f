import QtQuick
import QtTest
import Orvane

// The schedule dialog of a task's plan and the list of schedules.
Item {
    id: root
    width: 1100
    height: 760

    // Stands in for the task screen's state: records what is scheduled.
    Component {
        id: screenComponent
        QtObject {
            property string developmentPrompt: "Выполни план задачи по шагам."
            property var calls: []
            function scheduleDevelopment(at, kind, prompt) {
                calls = calls.concat([{ at: at, kind: kind, prompt: prompt }])
            }
        }
    }

    // Stands in for AppHome.schedules: a list model with its roles.
    Component {
        id: schedulesComponent
        QtObject {
            property ListModel model: ListModel {}
            readonly property int count: model.count
            property var enabledCalls: []
            property var removed: []
            function setEnabled(id, on) {
                enabledCalls = enabledCalls.concat([[id, on]])
            }
            function remove(id) {
                removed = removed.concat([id])
            }
        }
    }

    // Stands in for a staged task's screen state with a plan.
    Component {
        id: planScreenComponent
        QtObject {
            property ListModel plan: ListModel {
                ListElement { number: 1; title: "Форма оплаты"; description: "Поля карты"; costText: "8,00 ₽"; status: "done"; statusValue: StepStatus.Done }
                ListElement { number: 2; title: "Платёжный шлюз"; description: ""; costText: ""; status: "pending"; statusValue: StepStatus.Pending }
            }
            readonly property int planStepCount: plan.count
            property bool canStartDevelopment: true
            property string developmentPrompt: "Выполни план."
            property int starts: 0
            function startDevelopment() { ++starts }
            function scheduleDevelopment(at, kind, prompt) {}
        }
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

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function openScheduleDialog() {
            const screen = createTemporaryObject(screenComponent, root)
            const dialog = createTemporaryObject(scheduleDialogComponent, root, { screen: screen })
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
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
            const dialog = createTemporaryObject(scheduleDialogComponent, root,
                                                 { screen: createTemporaryObject(screenComponent, root) })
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
            const dialog = openScheduleDialog()
            const screen = dialog.screen
            const dateField = child(dialog.contentItem, "dateField")
            const timeField = child(dialog.contentItem, "timeField")
            const error = child(dialog.contentItem, "scheduleError")
            compare(child(dialog.contentItem, "promptField").text, "Выполни план задачи по шагам.")

            // An hour from the opening, on a whole minute.
            const proposed = dialog.parseMoment(dateField.text, timeField.text, new Date())
            verify(proposed.at, dateField.text + " " + timeField.text)
            const ahead = (proposed.at.getTime() - Date.now()) / 1000
            verify(ahead > 3400 && ahead <= 3660, "proposed " + ahead + " s ahead")

            // A past time: the error shows, the dialog stays, nothing is scheduled.
            dateField.text = "01.01.2020"
            const submit = child(dialog.footer, "submitButton")
            submit.clicked()
            verify(error.visible)
            compare(error.message, "Это время уже прошло. Выберите время в будущем.")
            verify(timeField.hasError)
            verify(dialog.opened)
            compare(screen.calls.length, 0)

            // Weekly from a future time, with the prompt as typed.
            const scheduled = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "scheduled" })
            dateField.text = "05.03.2031"
            timeField.text = "07:45"
            child(dialog.contentItem, "kind_weekly").clicked()
            compare(dialog.kind, "weekly")
            child(dialog.contentItem, "promptField").text = "Только шаг 2"
            submit.clicked()
            tryCompare(dialog, "visible", false)
            compare(screen.calls.length, 1)
            compare(screen.calls[0].at.getTime(), new Date(2031, 2, 5, 7, 45).getTime())
            compare(screen.calls[0].kind, "weekly")
            compare(screen.calls[0].prompt, "Только шаг 2")
            compare(scheduled.count, 1)
            compare(scheduled.signalArguments[0][0], "05.03.2031 07:45")
            compare(scheduled.signalArguments[0][1], "Каждую неделю")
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
            const panel = createTemporaryObject(planPanelComponent, root,
                                                { screen: createTemporaryObject(planScreenComponent, root) })
            compare(panel.stepsLabel(data.n), data.label)
        }

        function test_plan_panel_steps_and_actions() {
            const screen = createTemporaryObject(planScreenComponent, root)
            const panel = createTemporaryObject(planPanelComponent, root, { screen: screen })
            compare(child(panel, "planStepCount").label, "2 шага")
            const steps = child(panel, "planSteps")
            tryVerify(() => steps.itemAtIndex(1) !== null)
            compare(steps.itemAtIndex(0).Accessible.name, "Шаг 1: Форма оплаты, 8,00 ₽")
            compare(steps.itemAtIndex(1).Accessible.name, "Шаг 2: Платёжный шлюз")

            const actions = child(panel, "developmentActions")
            verify(actions.visible)
            child(panel, "startDevelopmentButton").clicked()
            compare(screen.starts, 1)
            screen.canStartDevelopment = false
            verify(!actions.visible)

            // Folded, only the header stays.
            const unfolded = panel.implicitHeight
            child(panel, "planToggle").clicked()
            verify(!steps.visible)
            tryVerify(() => panel.implicitHeight < unfolded - 100)
        }

        function test_schedules_list_shows_empty_state_then_rows() {
            const schedules = createTemporaryObject(schedulesComponent, root)
            const dialog = createTemporaryObject(schedulesDialogComponent, root, { schedules: schedules })
            dialog.open()
            tryCompare(dialog, "opened", true)
            const empty = child(dialog.contentItem, "schedulesEmpty")
            const list = child(dialog.contentItem, "scheduleList")
            verify(empty.visible)
            verify(!list.visible)

            schedules.model.append({ scheduleId: "s1", title: "Разработка: Оплата", taskId: "t1",
                                     taskTitle: "Оплата", kind: "daily", kindLabel: "Каждый день",
                                     nextRun: "", lastRun: "", enabled: false, running: true })
            verify(!empty.visible)
            verify(list.visible)
            tryVerify(() => list.itemAtIndex(0) !== null)
            const row = list.itemAtIndex(0)
            compare(row.Accessible.name, "Расписание: Разработка: Оплата")
            compare(child(row, "nextRunText").text, "Выключено")
            compare(child(row, "lastRunText").text, "Ещё не запускалось")
            verify(child(row, "runningMark").visible)

            const toggle = child(row, "enabledSwitch")
            compare(toggle.Accessible.name, "Включить расписание Разработка: Оплата")
            verify(!toggle.checked)
            toggle.toggle()
            toggle.toggled()
            compare(schedules.enabledCalls, [["s1", true]])
            // The switch shows the model, which has not changed.
            verify(!toggle.checked)

            schedules.model.setProperty(0, "enabled", true)
            schedules.model.setProperty(0, "nextRun", "05.03.2031 07:45")
            schedules.model.setProperty(0, "lastRun", "04.03.2031 07:45")
            verify(toggle.checked)
            compare(child(row, "nextRunText").text, "Следующий запуск: 05.03.2031 07:45")
            compare(child(row, "lastRunText").text, "Последний запуск: 04.03.2031 07:45")

            const remove = child(row, "deleteSchedule")
            compare(remove.Accessible.name, "Удалить расписание Разработка: Оплата")
            remove.clicked()
            compare(schedules.removed, ["s1"])
            dialog.close()
        }
    }
}
