pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// The application log, read again every two seconds while open; the bin
// empties it. The view keeps its place: it does not follow the end.
Dialog {
    id: dialog

    // The viewer's state; the dialog makes its own unless one is given.
    property LogViewer viewer: LogViewer {}

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    title: "Логи приложения"

    background: Rectangle {
        radius: 18
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
    }
    T.Overlay.modal: Rectangle {
        color: Theme.alpha(Theme.terminal, Theme.dark ? 0.72 : 0.45)
    }

    header: RowLayout {
        spacing: 10
        Item {
            implicitWidth: 10
        }
        Icon {
            Layout.topMargin: 18
            name: "terminal"
            size: 22
            color: Theme.accent
        }
        Text {
            Layout.topMargin: 18
            Layout.fillWidth: true
            text: dialog.title
            font: Theme.titleSmallFont
            color: Theme.headingText
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        IconButton {
            objectName: "clearLogsButton"
            Layout.topMargin: 14
            iconName: "delete_outline"
            tooltip: "Очистить логи"
            onClicked: dialog.viewer.clear()
        }
        IconButton {
            objectName: "closeButton"
            Layout.topMargin: 14
            Layout.rightMargin: 14
            iconName: "close"
            // No tooltip by design; the name is for screen readers.
            Accessible.name: "Закрыть"
            onClicked: dialog.close()
        }
    }

    contentItem: Item {
        implicitWidth: 700
        implicitHeight: 500

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    objectName: "logPath"
                    Layout.fillWidth: true
                    text: dialog.viewer.path
                    elide: Text.ElideMiddle
                    font: Theme.bodySmallFont
                    color: Theme.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text.length > 0 ? text : "Лог не открыт"
                }

                // The whole log as shown, whatever blocks it is drawn in.
                OutlineButton {
                    id: copyAllButton
                    objectName: "copyAllButton"
                    property bool copied: false
                    implicitHeight: 32
                    horizontalPadding: 12
                    enabled: !dialog.viewer.empty
                    iconName: copied ? "check" : "content_copy"
                    tint: copied ? Theme.success : Theme.text
                    text: "Скопировать всё"
                    onClicked: {
                        dialog.viewer.copyAll()
                        // Off and on: the check mark's timer starts again.
                        copied = false
                        copied = true
                    }

                    Timer {
                        running: copyAllButton.copied
                        interval: 1500
                        onTriggered: copyAllButton.copied = false
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 12
                color: Theme.terminal

                Text {
                    objectName: "logEmpty"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 16
                    visible: dialog.viewer.empty
                    text: "Логи пока пусты..."
                    font: Theme.codeFont
                    color: Theme.lightPalette.textFaint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }

                // The start of a long log is not shown; a line says so.
                Text {
                    id: cutLine
                    objectName: "logCut"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    anchors.bottomMargin: 0
                    visible: dialog.viewer.cut && !dialog.viewer.empty
                    text: "Начало лога скрыто: показаны последние " + Math.round(dialog.viewer.shownLimit / 1048576) + " МБ."
                    elide: Text.ElideRight
                    font: Theme.codeFont
                    color: Theme.lightPalette.textFaint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }

                ListView {
                    id: lines
                    objectName: "logLines"
                    anchors.fill: parent
                    anchors.topMargin: cutLine.visible ? cutLine.implicitHeight + 20 : 4
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    anchors.bottomMargin: 4
                    visible: !dialog.viewer.empty
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // Blocks off screen are not built; a long log costs what is shown.
                    cacheBuffer: 0
                    model: dialog.viewer.blocks
                    Accessible.role: Accessible.List
                    Accessible.name: "Строки лога"

                    T.ScrollBar.vertical: AppScrollBar {}

                    delegate: TextEdit {
                        id: block
                        required text
                        required property int index

                        width: ListView.view.width
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: index === 0 ? 8 : 0
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        font: Theme.codeFont
                        color: Theme.darkPalette.textSecondary
                        selectionColor: Theme.alpha(Theme.darkPalette.accent, 0.45)
                        selectedTextColor: Theme.onPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        onTextChanged: dialog.viewer.setLineHeight(textDocument, 1.6)
                        Component.onCompleted: dialog.viewer.setLineHeight(textDocument, 1.6)
                    }
                }
            }
        }
    }

    onOpened: viewer.active = true
    onClosed: viewer.active = false
}
