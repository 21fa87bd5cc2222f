import QtQuick
import QtQuick.Layouts
import Orvane

// What a new task will do, shown where it is created. The text is the same
// for every mode; the create-task dialog passes "chat".
Rectangle {
    id: hint

    property string mode: "chat"
    readonly property string text: "Orvane сразу начнет рабочий чат: сообщения могут читать проект, менять файлы и запускать проверки."

    implicitWidth: 420
    implicitHeight: layout.implicitHeight + 24
    radius: 12
    color: Theme.alpha(Theme.accent, 0.08)
    border.color: Theme.alpha(Theme.accent, 0.22)
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Icon {
            Layout.alignment: Qt.AlignTop
            name: "terminal"
            size: 20
            color: Theme.accent
        }
        Text {
            Layout.fillWidth: true
            text: hint.text
            wrapMode: Text.Wrap
            font: Theme.bodySmallFont
            color: Theme.text
            lineHeight: 1.15
        }
    }
}
