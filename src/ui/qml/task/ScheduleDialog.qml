pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// Schedules the development of a task's plan: when (a date and a time typed
// as text: Qt Quick has no date picker), how often, and with which prompt.
// Only "Запланировать" with a valid future time schedules anything.
AppDialog {
    id: dialog

    // The task screen's state: developmentPrompt and scheduleDevelopment().
    required property TaskDetailViewState screen

    // The repeat choice: "once", "daily" or "weekly".
    property string kind: "once"
    // The sentence under the fields, and which field it is about ("date", "time" or "").
    property string error
    property string errorField

    readonly property var kinds: [
        { value: "once", label: "Один раз" },
        { value: "daily", label: "Каждый день" },
        { value: "weekly", label: "Каждую неделю" }
    ]

    // Accepted: the time as the list of schedules shows it, and the repeat's label.
    signal scheduled(string whenText, string kindLabel)

    function pad(n: int): string {
        return (n < 10 ? "0" : "") + n
    }
    function dateText(d): string {
        return pad(d.getDate()) + "." + pad(d.getMonth() + 1) + "." + d.getFullYear()
    }
    function timeText(d): string {
        return pad(d.getHours()) + ":" + pad(d.getMinutes())
    }
    // { at: Date } for a valid moment after `now`, else { error, field }.
    function parseMoment(dateInput: string, timeInput: string, now): var {
        return ScheduleInput.parse(dateInput, timeInput, now)
    }

    function submit() {
        const result = parseMoment(dateField.text, timeField.text, new Date())
        if (!result.at) {
            dialog.error = result.error
            dialog.errorField = result.field
            return
        }
        const label = kinds.find(k => k.value === dialog.kind).label
        dialog.screen.scheduleDevelopment(result.at, dialog.kind, promptField.text)
        dialog.close()
        dialog.scheduled(dateText(result.at) + " " + timeText(result.at), label)
    }

    function clearError() {
        dialog.error = ""
        dialog.errorField = ""
    }

    maxWidth: 560
    topPadding: 8
    // A dialog's title is its accessible name; the header draws it.
    title: "Запланировать разработку"
    iconName: "schedule"

    onAboutToShow: {
        const at = ScheduleInput.defaultMoment(new Date())
        dateField.text = dateText(at)
        timeField.text = timeText(at)
        promptField.text = dialog.screen.developmentPrompt || ""
        dialog.kind = "once"
        clearError()
    }
    onOpened: timeField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 8

        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            text: "Orvane запустит разработку по плану на этом компьютере в указанное время, если приложение открыто."
            wrapMode: Text.Wrap
            font: Theme.bodySmallFont
            color: Theme.textMuted
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                FieldLabel {
                    text: "Дата"
                }
                AppTextField {
                    id: dateField
                    objectName: "dateField"
                    Layout.fillWidth: true
                    placeholderText: "ДД.ММ.ГГГГ"
                    inputMethodHints: Qt.ImhPreferNumbers
                    maximumLength: 10
                    hasError: dialog.errorField === "date"
                    Accessible.name: "Дата"
                    onTextEdited: dialog.clearError()
                    onAccepted: dialog.submit()
                }
            }
            ColumnLayout {
                // Its field fills it: without this the column would share the row.
                Layout.fillWidth: false
                Layout.preferredWidth: 140
                spacing: 8
                FieldLabel {
                    text: "Время"
                }
                AppTextField {
                    id: timeField
                    objectName: "timeField"
                    Layout.fillWidth: true
                    placeholderText: "ЧЧ:ММ"
                    inputMethodHints: Qt.ImhPreferNumbers
                    maximumLength: 5
                    hasError: dialog.errorField === "time"
                    Accessible.name: "Время"
                    onTextEdited: dialog.clearError()
                    onAccepted: dialog.submit()
                }
            }
        }

        ErrorWidget {
            objectName: "scheduleError"
            Layout.fillWidth: true
            visible: dialog.error.length > 0
            message: dialog.error
        }

        FieldLabel {
            Layout.topMargin: 8
            text: "Повтор"
        }
        // One button per choice, so that each is a named control for a screen reader.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 38
            radius: 10
            color: Theme.surfaceMuted
            border.color: Theme.border
            border.width: 1
            Accessible.role: Accessible.Grouping
            Accessible.name: "Повтор"

            Row {
                id: kindRow
                anchors.fill: parent
                anchors.margins: 3

                Repeater {
                    model: dialog.kinds

                    delegate: T.AbstractButton {
                        id: segment

                        required property var modelData
                        required property int index
                        readonly property bool selected: dialog.kind === modelData.value

                        objectName: "kind_" + modelData.value
                        width: kindRow.width / dialog.kinds.length
                        height: kindRow.height
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.onPressAction: segment.clicked()
                        onClicked: dialog.kind = modelData.value

                        background: Rectangle {
                            radius: 8
                            color: segment.selected ? Theme.surface : Theme.transparent
                            border.color: segment.visualFocus ? Theme.accent
                                                              : (segment.selected ? Theme.border : Theme.transparent)
                            border.width: segment.selected || segment.visualFocus ? 1 : 0
                        }
                        contentItem: ButtonText {
                            text: segment.modelData.label
                            color: segment.selected ? Theme.text : Theme.textMuted
                            preferredPixelSize: 13
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }
        }

        FieldLabel {
            Layout.topMargin: 8
            text: "Задание для Orvane"
        }
        ScrollView {
            id: promptScroll
            Layout.fillWidth: true
            // Four to eight lines high; a longer prompt scrolls.
            readonly property real lineHeight: promptMetrics.height
            Layout.preferredHeight: Math.min(Math.max(promptField.contentHeight, 4 * lineHeight), 8 * lineHeight)
                                    + promptField.topPadding + promptField.bottomPadding
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            FontMetrics {
                id: promptMetrics
                font: Theme.bodyFont
            }

            TextArea {
                id: promptField
                objectName: "promptField"
                placeholderText: "Что сделать при запуске. Пусто — разработка по плану."
                wrapMode: TextEdit.Wrap
                font: Theme.bodyFont
                color: Theme.text
                placeholderTextColor: Theme.textFaint
                selectionColor: Theme.alpha(Theme.accent, 0.3)
                selectedTextColor: Theme.text
                leftPadding: 14
                rightPadding: 14
                topPadding: 11
                bottomPadding: 11
                Accessible.name: "Задание для Orvane"
                // Tab leaves the field instead of typing a tab character.
                KeyNavigation.tab: cancelButton
                background: Rectangle {
                    radius: 12
                    color: Theme.surface
                    border.width: promptField.activeFocus ? 1.5 : 1
                    border.color: promptField.activeFocus ? Theme.accent : Theme.border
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
            id: cancelButton
            objectName: "cancelButton"
            Layout.bottomMargin: 22
            Layout.topMargin: 8
            text: "Отмена"
            onClicked: dialog.reject()
        }
        PrimaryButton {
            objectName: "submitButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 8
            implicitHeight: 38
            iconName: "schedule"
            text: "Запланировать"
            onClicked: dialog.submit()
        }
    }
}
