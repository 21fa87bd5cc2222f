import QtQuick
import QtQuick.Templates as T
import Orvane

// The sidebar's list before the first project: a folder that explains itself.
Item {
    width: 40
    height: 40

    Icon {
        anchors.centerIn: parent
        name: "folder_open"
        size: 30
        color: Theme.textFaint
    }
    HoverHandler {
        id: hover
    }
    T.ToolTip.visible: hover.hovered
    T.ToolTip.text: "Добавьте первый проект"
    Accessible.role: Accessible.StaticText
    Accessible.name: "Добавьте первый проект"
}
