import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Collects the title and description of a new chat task. Only "Создать" with
// a title gives a result; Escape and "Отмена" give none. A click outside
// leaves it open, so a stray click loses nothing typed.
AppDialog {
    id: dialog

    // Every task is created as a working chat.
    readonly property string taskMode: "chat"

    // The trimmed title (never empty) and the trimmed description.
    signal submitted(string title, string description)

    function submit() {
        const title = titleField.text.trim()
        if (title.length === 0) {
            return
        }
        const description = descriptionField.text.trim()
        dialog.close()
        dialog.submitted(title, description)
    }

    maxWidth: 520
    topPadding: 8
    // A dialog's title is its accessible name; the header below draws it.
    title: "Новый чат"
    iconName: "add_task"

    onAboutToShow: {
        titleField.text = ""
        descriptionField.text = ""
    }
    onOpened: titleField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 8

        ModeHint {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            mode: dialog.taskMode
        }

        FieldLabel {
            text: "Название чата"
        }
        AppTextField {
            id: titleField
            objectName: "titleField"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            placeholderText: "Что нужно сделать?"
            Accessible.name: "Название чата"
            onAccepted: dialog.submit()
        }

        FieldLabel {
            text: "Описание (необязательно)"
        }
        ScrollView {
            id: descriptionScroll
            Layout.fillWidth: true
            // Two to four lines high; longer text scrolls.
            readonly property real lineHeight: descriptionMetrics.height
            Layout.preferredHeight: Math.min(Math.max(descriptionField.contentHeight, 2 * lineHeight), 4 * lineHeight)
                                    + descriptionField.topPadding + descriptionField.bottomPadding
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            FontMetrics {
                id: descriptionMetrics
                font: Theme.bodyFont
            }

            TextArea {
                id: descriptionField
                objectName: "descriptionField"
                placeholderText: "Подробности, которые помогут AI понять задачу..."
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
                Accessible.name: "Описание (необязательно)"
                // Tab leaves the field instead of typing a tab character.
                KeyNavigation.tab: cancelButton
                KeyNavigation.backtab: titleField
                background: Rectangle {
                    radius: 12
                    color: Theme.surface
                    border.width: descriptionField.activeFocus ? 1.5 : 1
                    border.color: descriptionField.activeFocus ? Theme.accent : Theme.border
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
            id: createButton
            objectName: "submitButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 8
            implicitHeight: 38
            text: "Создать"
            onClicked: dialog.submit()
        }
    }
}
