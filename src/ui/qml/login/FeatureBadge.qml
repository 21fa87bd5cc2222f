import QtQuick
import QtQuick.Layouts
import Orvane

// A small capsule of the introduction: an icon glyph and a label.
Rectangle {
    id: badge

    required property string glyph
    required property string label

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    radius: height / 2
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Text {
            text: badge.glyph
            font.family: Theme.monoFontFamily
            font.pixelSize: 13
            font.bold: true
            color: Theme.accent
        }
        Text {
            text: badge.label
            font: Theme.labelSmallFont
            color: Theme.labelText
        }
    }
}
