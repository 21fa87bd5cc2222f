pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orvane

// The task list's order: a button naming the current sort and a menu of the
// three sorts.
T.AbstractButton {
    id: control

    // "updated", "status" or "created".
    property string sort: "updated"

    signal sortChosen(string key)

    function labelOf(key: string): string {
        return key === "status" ? "Статус" : (key === "created" ? "Созданы" : "Обновлены")
    }

    // The open menu, or null.
    readonly property var menu: menuLoader.item

    function choose(key: string) {
        if (menu)
            menu.close()
        control.sortChosen(key)
    }

    function toggleMenu() {
        if (!menuLoader.item)
            menuLoader.setSource(Qt.resolvedUrl("SortMenuPopup.qml"), { button: control })
        const popup = menuLoader.item
        if (popup.opened)
            popup.close()
        else
            popup.popup(control, control.width - popup.width, control.height + 6)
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
    onClicked: toggleMenu()

    T.ToolTip.visible: hovered && !(menu && menu.visible)
    T.ToolTip.text: "Сортировка"
    T.ToolTip.delay: 500

    background: Rectangle {
        radius: 12
        color: control.hovered || (control.menu && control.menu.visible) ? Theme.accentSoft : Theme.surface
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

    // The menu is built the first time it opens.
    Loader {
        id: menuLoader
    }
}
