import QtQuick
import QtQuick.Layouts
import Orvane

// The sidebar's list when the search matches no project.
ColumnLayout {
    id: empty

    signal reset()

    spacing: 10

    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: "search_off"
        size: 30
        color: Theme.textFaint
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "Проект не найден"
        font: Theme.labelFont
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    OutlineButton {
        Layout.alignment: Qt.AlignHCenter
        implicitHeight: 32
        text: "Сбросить"
        onClicked: empty.reset()
    }
}
