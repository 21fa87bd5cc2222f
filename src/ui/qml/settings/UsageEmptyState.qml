import QtQuick
import QtQuick.Layouts
import Orvane

// The usage dialog's placeholder: a search that keeps no row, or no rows at all.
ColumnLayout {
    id: empty

    // There are rows, but the search keeps none of them.
    required property bool searching

    signal clearSearch()

    spacing: 10

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 56
        implicitHeight: 56
        radius: 16
        color: Theme.surfaceMuted
        border.color: Theme.border
        border.width: 1
        Icon {
            anchors.centerIn: parent
            name: empty.searching ? "search_off" : "receipt_long"
            size: 28
            color: Theme.textMuted
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: empty.searching ? "Ничего не найдено" : "Расходов пока нет"
        font: Theme.titleSmallFont
        color: Theme.labelText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 440
        text: empty.searching ? "Измените запрос или очистите поиск."
                              : "Когда Orvane начнет запускать задачи, здесь появятся цена и токены по каждой задаче."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: Theme.bodyFont
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    OutlineButton {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        visible: empty.searching
        iconName: "close"
        text: "Очистить поиск"
        onClicked: empty.clearSearch()
    }
}
