import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// A yes-or-no question before something is removed. Only the destructive
// button answers yes; Escape, "Отмена" and a click outside answer no.
AppDialog {
    id: dialog

    property string heading
    property string body
    property string confirmText: "Удалить"

    signal confirmed()

    maxWidth: 440
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The accessible name of the dialog; the header draws it.
    title: dialog.heading
    titleWraps: true
    headerBottomMargin: 0

    contentItem: Text {
        text: dialog.body
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: Theme.textSecondary
        lineHeight: 1.15
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    footer: RowLayout {
        spacing: 10
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            id: cancelButton
            Layout.bottomMargin: 20
            text: "Отмена"
            onClicked: dialog.reject()
        }
        Button {
            id: confirmButton
            Layout.rightMargin: 24
            Layout.bottomMargin: 20
            implicitHeight: 38
            horizontalPadding: 16
            text: dialog.confirmText
            Accessible.name: text
            Accessible.onPressAction: confirmButton.clicked()
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
            contentItem: ButtonText {
                text: confirmButton.text
                // The dark theme's danger is a light rose: white on it is hard to read.
                color: Theme.dark ? Theme.background : Theme.onPrimary
            }
            background: Rectangle {
                radius: 10
                color: Theme.danger
                opacity: confirmButton.down ? 0.85 : (confirmButton.hovered ? 0.92 : 1)
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    onOpened: cancelButton.forceActiveFocus()
}
