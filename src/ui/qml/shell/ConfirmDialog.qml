import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// A yes-or-no question before something is removed. Only the destructive
// button answers yes; Escape, "Отмена" and a click outside answer no.
Dialog {
    id: dialog

    property string heading
    property string body
    property string confirmText: "Удалить"

    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The accessible name of the dialog; the header below draws it.
    title: dialog.heading

    background: Rectangle {
        radius: 18
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
    }
    // The Basic style's import does not carry the attached Overlay.
    T.Overlay.modal: Rectangle {
        // A dark page needs a deeper shade for the dialog to stand out.
        color: Theme.alpha(Theme.terminal, Theme.dark ? 0.72 : 0.45)
    }

    header: Item {
        implicitHeight: headingText.implicitHeight + 28
        Text {
            id: headingText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            text: dialog.heading
            wrapMode: Text.Wrap
            font: Theme.titleFont
            color: Theme.headingText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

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
