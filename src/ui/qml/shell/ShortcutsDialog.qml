pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The keyboard shortcuts, one row each: what the keys do and the keys.
AppDialog {
    id: dialog

    maxWidth: 460
    topPadding: 12
    closable: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Горячие клавиши"
    iconName: "keyboard"

    contentItem: ColumnLayout {
        spacing: 0

        Repeater {
            model: Shortcuts.model

            delegate: Item {
                id: row
                objectName: "shortcutRow"

                required property int index
                required property string sequence
                required property string label

                Layout.fillWidth: true
                implicitHeight: 44
                Accessible.role: Accessible.StaticText
                Accessible.name: label + ": " + sequence

                Rectangle {
                    anchors.top: parent.top
                    width: parent.width
                    height: 1
                    visible: row.index > 0
                    color: Theme.border
                }
                Text {
                    objectName: "shortcutLabel"
                    anchors.left: parent.left
                    anchors.right: keyCap.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.label
                    elide: Text.ElideRight
                    font: Theme.bodyFont
                    color: Theme.textSecondary
                }
                Rectangle {
                    id: keyCap
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: keyText.implicitWidth + 16
                    implicitHeight: keyText.implicitHeight + 8
                    radius: 6
                    color: Theme.surfaceMuted
                    border.color: Theme.border
                    border.width: 1
                    Text {
                        id: keyText
                        objectName: "shortcutKeys"
                        anchors.centerIn: parent
                        text: row.sequence
                        font: Theme.codeFont
                        color: Theme.text
                    }
                }
            }
        }
    }
}
