pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane

// The plan of a staged task: its steps with their costs, and, while the plan
// waits for approval, the way to development: now or on a schedule. It folds
// to its header so that the conversation keeps its room.
Rectangle {
    id: panel

    // The task screen's state. Null once it is gone: a state torn down
    // before its panel leaves the panel empty.
    required property TaskDetailViewState screen

    property bool expanded: true
    // "Запланировано на ..." after the schedule dialog was accepted here.
    property string scheduledText

    readonly property int stepCount: screen ? screen.planStepCount : 0
    readonly property bool canStart: screen !== null && screen.canStartDevelopment
    // Beyond this the steps scroll inside the panel.
    readonly property real maxStepsHeight: 208

    function stepsLabel(n: int): string {
        return Format.plural(n, "шаг", "шага", "шагов")
    }

    function openScheduleDialog() {
        if (!scheduleDialog.item)
            scheduleDialog.setSource(Qt.resolvedUrl("ScheduleDialog.qml"), { screen: panel.screen })
        scheduleDialog.item.open()
    }

    implicitHeight: body.implicitHeight + 24
    radius: 14
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: "План: " + stepsLabel(stepCount)

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        anchors.leftMargin: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                radius: 9
                color: Theme.alpha(Theme.planAccent, 0.12)
                Icon {
                    anchors.centerIn: parent
                    name: "assignment"
                    size: 18
                    color: Theme.planAccent
                }
            }
            Text {
                text: "План"
                font: Theme.titleSmallFont
                color: Theme.labelText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Pill {
                objectName: "planStepCount"
                label: panel.stepsLabel(panel.stepCount)
                tint: Theme.planAccent
                Accessible.role: Accessible.StaticText
                Accessible.name: label
            }
            Item {
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "planToggle"
                iconName: panel.expanded ? "expand_less" : "expand_more"
                tooltip: panel.expanded ? "Свернуть план" : "Развернуть план"
                onClicked: panel.expanded = !panel.expanded
            }
        }

        ListView {
            id: steps
            objectName: "planSteps"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, panel.maxStepsHeight)
            visible: panel.expanded
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: panel.screen ? panel.screen.plan : null
            Accessible.role: Accessible.List
            Accessible.name: "Шаги плана"
            Accessible.ignored: !visible

            delegate: Item {
                id: step

                required property int index
                required property int number
                required property string title
                required property string description
                required property string costText
                required property int statusValue

                readonly property var look: statusValue === StepStatus.Done ? { icon: "check", tint: Theme.success }
                    : statusValue === StepStatus.Running ? { icon: "sync", tint: Theme.accent }
                    : statusValue === StepStatus.Failed ? { icon: "priority_high", tint: Theme.danger }
                    : { icon: "", tint: Theme.planAccent }

                width: ListView.view.width
                implicitHeight: Math.max(badge.height, words.implicitHeight) + 14
                Accessible.role: Accessible.ListItem
                Accessible.name: "Шаг " + number + ": " + title + (costText.length > 0 ? ", " + costText : "")

                Rectangle {
                    visible: step.index > 0
                    width: parent.width
                    height: 1
                    color: Theme.border
                }

                Rectangle {
                    id: badge
                    y: 8
                    width: 26
                    height: 26
                    radius: 13
                    color: Theme.alpha(step.look.tint, 0.12)

                    Text {
                        anchors.centerIn: parent
                        visible: step.look.icon.length === 0
                        text: step.number
                        font: Theme.labelSmallFont
                        color: step.look.tint
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: step.look.icon.length > 0
                        name: step.look.icon
                        size: 16
                        color: step.look.tint
                    }
                }

                Column {
                    id: words
                    anchors.left: badge.right
                    anchors.leftMargin: 12
                    anchors.right: cost.left
                    anchors.rightMargin: 12
                    y: 8
                    spacing: 2

                    Text {
                        width: parent.width
                        text: step.title
                        textFormat: Text.PlainText
                        font: Theme.labelFont
                        color: Theme.labelText
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        visible: step.description.length > 0
                        text: step.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font: Theme.bodySmallFont
                        color: Theme.textMuted
                    }
                }

                Text {
                    id: cost
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    y: 12
                    text: step.costText
                    font: Theme.labelSmallFont
                    color: Theme.textSecondary
                }
            }
        }

        Text {
            objectName: "scheduledNotice"
            Layout.fillWidth: true
            visible: panel.scheduledText.length > 0
            text: panel.scheduledText
            wrapMode: Text.Wrap
            font: Theme.bodySmallFont
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        RowLayout {
            objectName: "developmentActions"
            Layout.fillWidth: true
            Layout.topMargin: 2
            visible: panel.canStart
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: "План готов: запустите разработку сейчас или в удобное время."
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.bodySmallFont
                color: Theme.textMuted
            }
            OutlineButton {
                objectName: "scheduleButton"
                text: "Запланировать"
                iconName: "schedule"
                Accessible.ignored: !visible
                onClicked: panel.openScheduleDialog()
            }
            PrimaryButton {
                objectName: "startDevelopmentButton"
                implicitHeight: 38
                verticalPadding: 8
                horizontalPadding: 16
                text: "Запустить разработку"
                iconName: "play_arrow"
                Accessible.ignored: !visible
                onClicked: panel.screen.startDevelopment()
            }
        }
    }

    // Built and compiled the first time it opens.
    Loader {
        id: scheduleDialog

        Connections {
            target: scheduleDialog.item
            function onScheduled(whenText: string, kindLabel: string) {
                panel.scheduledText = "Разработка запланирована: " + whenText + ", " + kindLabel.toLowerCase()
                    + ". Расписания — в меню профиля."
            }
        }
    }
}
