import QtQuick
import QtQuick.Layouts
import Orvane

// The four counters above the task list. The fourth asks for help while any
// task has failed, else counts the chats.
RowLayout {
    id: overview

    property int total
    property int running
    property int done
    property int attention
    property int chat

    spacing: 12

    TaskMetricPill {
        objectName: "totalMetric"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        iconName: "list"
        label: "Всего"
        value: String(overview.total)
        tint: Theme.text
    }
    TaskMetricPill {
        objectName: "runningMetric"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        iconName: "sync"
        label: "В работе"
        value: String(overview.running)
        tint: Theme.accent
    }
    TaskMetricPill {
        objectName: "doneMetric"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        iconName: "check_circle"
        label: "Готово"
        value: String(overview.done)
        tint: Theme.success
    }
    TaskMetricPill {
        objectName: "fourthMetric"
        readonly property bool help: overview.attention > 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        iconName: help ? "priority_high" : "all_inclusive"
        label: help ? "Помощь" : "Чаты"
        value: String(help ? overview.attention : overview.chat)
        tint: help ? Theme.danger : Theme.planAccent
    }
}
