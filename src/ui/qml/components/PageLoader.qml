import QtQuick
import Orvane

// A card holding an inline loader, shown while a page's data loads.
Rectangle {
    id: card

    property string label

    implicitWidth: inline.implicitWidth + 44
    implicitHeight: inline.implicitHeight + 36
    radius: 16
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    InlineLoader {
        id: inline
        anchors.centerIn: parent
        label: card.label
    }
}
