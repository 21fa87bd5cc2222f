import QtQuick
import Orvane

// A small spinner followed by its label, as narrow as its content.
Row {
    id: loader

    property string label

    spacing: 10

    Spinner {
        width: 16
        height: 16
        anchors.verticalCenter: parent.verticalCenter
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: loader.label
        visible: text.length > 0
        font: Theme.bodyFont
        color: Theme.textMuted
    }
}
