import QtQuick
import Orvane

// The label of almost every button: one line, never wrapped; a label wider
// than its room first shrinks, then ends with an ellipsis.
Text {
    property int preferredPixelSize: Theme.labelFont.pixelSize

    font.family: Theme.fontFamily
    font.weight: Font.DemiBold
    font.pixelSize: preferredPixelSize
    font.kerning: true
    color: Theme.labelText
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    elide: Text.ElideRight
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: Math.max(8, Math.round(preferredPixelSize * 0.75))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
