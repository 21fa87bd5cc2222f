import QtQuick
import QtQuick.Layouts
import Orvane

// Tasks exist but the search and the filter hide them all; the reset brings
// them back.
Rectangle {
    id: card

    // The search text is not empty (else only the filter hides the tasks).
    property bool searchActive

    signal reset()

    implicitWidth: 420
    implicitHeight: layout.implicitHeight + 56
    radius: 18
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    ColumnLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        spacing: 10

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: 26
            color: Theme.surfaceMuted

            Icon {
                objectName: "noMatchIcon"
                anchors.centerIn: parent
                name: card.searchActive ? "search_off" : "filter_alt_off"
                size: 26
                color: Theme.textFaint
            }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: "Ничего не найдено"
            font: Theme.titleSmallFont
            color: Theme.labelText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        Text {
            Layout.fillWidth: true
            text: "Сбросьте фильтры или измените поисковый запрос."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Theme.bodyFont
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        OutlineButton {
            objectName: "resetButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            text: "Сбросить"
            iconName: "restart_alt"
            onClicked: card.reset()
        }
    }
}
