pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Before an undo or redo replaces files that changed after the run: the
// files, and the choice to replace them anyway or to leave everything as it
// is. Escape, "Оставить как есть" and a click outside leave the files alone.
AppDialog {
    id: dialog
    objectName: "changedSinceDialog"

    required property TaskReview review
    readonly property alias fileList: fileList
    readonly property alias keepButton: keepButton
    readonly property alias forceButton: forceButton

    maxWidth: 480
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Файлы изменились после запуска"
    titleWraps: true
    headerBottomMargin: 0

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: dialog.review.confirmingRedo
                  ? "Эти файлы изменены после отмены. Если вернуть изменения, их нынешнее содержимое пропадет."
                  : "Эти файлы изменены после запуска. Если отменить изменения, их нынешнее содержимое пропадет."
            wrapMode: Text.Wrap
            font: Theme.bodyFont
            color: Theme.textSecondary
            lineHeight: 1.15
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: fileList
            objectName: "changedSinceFiles"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(count, 8) * 26
            interactive: count > 8
            clip: true
            model: dialog.review.changedSince
            Accessible.role: Accessible.List
            Accessible.name: "Измененные после запуска файлы"
            delegate: Text {
                required property string modelData
                width: ListView.view.width
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.codeFont
                color: Theme.text
                Accessible.role: Accessible.ListItem
                Accessible.name: text
            }
        }
    }

    footer: RowLayout {
        spacing: 10
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            id: keepButton
            objectName: "keepFilesButton"
            Layout.bottomMargin: 20
            text: "Оставить как есть"
            onClicked: dialog.reject()
        }
        OutlineButton {
            id: forceButton
            objectName: "forceRestoreButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            text: dialog.review.confirmingRedo ? "Всё равно вернуть" : "Всё равно отменить"
            tint: Theme.danger
            outline: Theme.danger
            onClicked: {
                dialog.close()
                dialog.review.confirmRestore()
            }
        }
    }

    onOpened: keepButton.forceActiveFocus()
    // Any way out but the confirmation leaves the files alone.
    onRejected: dialog.review.cancelRestore()
}
