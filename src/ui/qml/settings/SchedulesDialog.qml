pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The scheduled development runs of this computer: when each runs next and
// last ran, whether it runs now; each can be switched off or removed.
AppDialog {
    id: dialog

    // AppHome.schedules (or an object with its model, count, setEnabled and remove).
    required property var schedules

    readonly property bool empty: schedules.count === 0

    maxWidth: 640
    topPadding: 8
    bottomPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // A dialog's title is its accessible name; the header draws it.
    title: "Расписание"
    subtitle: "Запуски разработки на этом компьютере, пока приложение открыто."
    iconName: "date_range"

    contentItem: Item {
        // The list grows with its rows up to most of the window, then scrolls.
        readonly property real maxListHeight: Math.max(200, (dialog.parent ? dialog.parent.height : 800) - 280)

        implicitHeight: dialog.empty ? emptyState.implicitHeight
                                     : Math.min(list.contentHeight, maxListHeight)

        Rectangle {
            id: emptyState
            objectName: "schedulesEmpty"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: dialog.empty
            implicitHeight: emptyColumn.implicitHeight + 48
            radius: 14
            color: Theme.surfaceMuted
            border.color: Theme.border
            border.width: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: emptyText.text
            Accessible.ignored: !visible

            Column {
                id: emptyColumn
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 12

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    radius: 14
                    color: Theme.surface
                    border.color: Theme.border
                    border.width: 1
                    Icon {
                        anchors.centerIn: parent
                        name: "event_busy"
                        size: 24
                        color: Theme.textMuted
                    }
                }
                Text {
                    id: emptyText
                    width: parent.width
                    text: "Расписаний пока нет. Запланируйте разработку на экране задачи."
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: Theme.bodyFont
                    color: Theme.textSecondary
                }
            }
        }

        ListView {
            id: list
            objectName: "scheduleList"
            anchors.fill: parent
            visible: !dialog.empty
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.schedules.model
            Accessible.role: Accessible.List
            Accessible.name: "Расписания"
            Accessible.ignored: !visible

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                id: row

                // The model's "enabled" role would clash with Item.enabled: it is read from `model`.
                required property var model
                required property string scheduleId
                required property string title
                required property string taskTitle
                required property string kindLabel
                required property string nextRun
                required property string lastRun
                required property bool running

                readonly property bool on: model.enabled

                objectName: "schedule_" + scheduleId
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 28
                radius: 14
                color: Theme.surface
                border.color: row.running ? Theme.alpha(Theme.accent, 0.45) : Theme.border
                border.width: 1
                Accessible.role: Accessible.ListItem
                Accessible.name: "Расписание: " + title

                RowLayout {
                    id: rowLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 10
                    spacing: 12

                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: 10
                        color: row.on ? Theme.accentSoft : Theme.surfaceMuted
                        Icon {
                            anchors.centerIn: parent
                            name: row.on ? "schedule" : "alarm_off"
                            size: 20
                            color: row.on ? Theme.accent : Theme.textFaint
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.labelFont
                                color: row.on ? Theme.labelText : Theme.textMuted
                            }
                            StatusChip {
                                objectName: "runningMark"
                                visible: row.running
                                label: "Выполняется"
                                iconName: "sync"
                                tint: Theme.accent
                                Accessible.ignored: !visible
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Pill {
                                label: row.kindLabel
                                tint: row.on ? Theme.planAccent : Theme.textMuted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: label
                            }
                            Text {
                                Layout.fillWidth: true
                                text: "Задача: " + row.taskTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodySmallFont
                                color: Theme.textMuted
                            }
                        }
                        Text {
                            objectName: "nextRunText"
                            Layout.fillWidth: true
                            text: row.nextRun.length > 0 ? "Следующий запуск: " + row.nextRun : "Выключено"
                            elide: Text.ElideRight
                            font: Theme.bodySmallFont
                            color: row.nextRun.length > 0 ? Theme.textSecondary : Theme.textFaint
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "lastRunText"
                            Layout.fillWidth: true
                            text: row.lastRun.length > 0 ? "Последний запуск: " + row.lastRun : "Ещё не запускалось"
                            elide: Text.ElideRight
                            font: Theme.bodySmallFont
                            color: Theme.textMuted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    Switch {
                        id: toggle
                        objectName: "enabledSwitch"
                        Layout.alignment: Qt.AlignVCenter
                        checked: row.on
                        padding: 4
                        // The label is empty: the indicator alone sets the size.
                        implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
                        implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
                        Accessible.name: "Включить расписание " + row.title
                        onToggled: {
                            dialog.schedules.setEnabled(row.scheduleId, checked)
                            // The model answers; the switch follows it again.
                            checked = Qt.binding(() => row.on)
                        }
                        indicator: Rectangle {
                            x: toggle.leftPadding
                            y: toggle.topPadding + (toggle.availableHeight - height) / 2
                            implicitWidth: 40
                            implicitHeight: 22
                            radius: 11
                            color: toggle.checked ? Theme.primaryActionBg : Theme.border
                            border.width: toggle.visualFocus ? 2 : 0
                            border.color: Theme.alpha(Theme.accent, 0.5)

                            Rectangle {
                                x: toggle.checked ? parent.width - width - 3 : 3
                                y: 3
                                width: 16
                                height: 16
                                radius: 8
                                color: Theme.onPrimary
                                Behavior on x {
                                    NumberAnimation { duration: 120 }
                                }
                            }
                        }
                        contentItem: Item {}
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }

                    IconButton {
                        objectName: "deleteSchedule"
                        Layout.alignment: Qt.AlignVCenter
                        iconName: "delete_outline"
                        iconColor: Theme.danger
                        tooltip: "Удалить расписание " + row.title
                        onClicked: dialog.schedules.remove(row.scheduleId)
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 10
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            id: closeButton
            objectName: "closeButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 16
            text: "Закрыть"
            onClicked: dialog.close()
        }
    }

    onOpened: closeButton.forceActiveFocus()
}
