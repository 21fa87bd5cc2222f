pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The menu of the sort button (SortMenu): the three sorts, the current one
// checked.
Menu {
    id: menu

    // The sort button that opened the menu.
    required property SortMenu button

    objectName: "sortMenu"
    padding: 6

    component SortEntry: MenuItem {
        id: entry

        required property string key
        property bool current

        signal chosen()

        implicitWidth: 240
        implicitHeight: 40
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: current
        Accessible.onPressAction: entry.chosen()
        onTriggered: entry.chosen()

        contentItem: Item {
            Text {
                anchors.left: parent.left
                anchors.right: check.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                elide: Text.ElideRight
                font: entry.current ? Theme.labelFont : Theme.bodyFont
                color: entry.current ? Theme.accent : Theme.text
            }
            Icon {
                id: check
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.current
                name: "check"
                size: 18
                color: Theme.accent
            }
        }
        background: Rectangle {
            radius: 8
            color: entry.highlighted ? Theme.accentSoft : Theme.transparent
        }
    }

    background: Rectangle {
        implicitWidth: 252
        radius: 12
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
    }

    SortEntry {
        objectName: "sortUpdated"
        key: "updated"
        current: menu.button.sort === key
        onChosen: menu.button.choose(key)
        text: "Сначала обновленные"
    }
    SortEntry {
        objectName: "sortStatus"
        key: "status"
        current: menu.button.sort === key
        onChosen: menu.button.choose(key)
        text: "Сначала важные"
    }
    SortEntry {
        objectName: "sortCreated"
        key: "created"
        current: menu.button.sort === key
        onChosen: menu.button.choose(key)
        text: "Сначала новые"
    }
}
