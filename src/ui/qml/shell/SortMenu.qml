pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The task list's order: a button naming the current sort and a menu of the
// three sorts.
AbstractButton {
    id: control

    // "updated", "status" or "created".
    property string sort: "updated"

    signal sortChosen(string key)

    function labelOf(key: string): string {
        return key === "status" ? "Статус" : (key === "created" ? "Созданы" : "Обновлены")
    }

    function choose(key: string) {
        menu.close()
        control.sortChosen(key)
    }

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: labelOf(sort)
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Сортировка"
    Accessible.description: text
    // Qt 6.4 does not click a button whose press comes over the accessibility bus.
    Accessible.onPressAction: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    onClicked: menu.opened ? menu.close() : menu.open()

    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: "Сортировка"
    ToolTip.delay: 500

    background: Rectangle {
        radius: 12
        color: control.hovered || menu.visible ? Theme.accentSoft : Theme.surface
        border.width: control.visualFocus ? 1.5 : 1
        border.color: control.visualFocus ? Theme.accent : Theme.border
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sort"
                size: 18
                color: Theme.textMuted
            }
            Text {
                objectName: "sortLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: Theme.labelFont
                color: Theme.text
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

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

    Menu {
        id: menu
        objectName: "sortMenu"
        y: control.height + 6
        x: control.width - width
        padding: 6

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
            current: control.sort === key
            onChosen: control.choose(key)
            text: "Сначала обновленные"
        }
        SortEntry {
            objectName: "sortStatus"
            key: "status"
            current: control.sort === key
            onChosen: control.choose(key)
            text: "Сначала важные"
        }
        SortEntry {
            objectName: "sortCreated"
            key: "created"
            current: control.sort === key
            onChosen: control.choose(key)
            text: "Сначала новые"
        }
    }
}
