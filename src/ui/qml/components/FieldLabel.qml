import QtQuick
import Orvane

// The small label above a field.
Text {
    font: Theme.labelSmallFont
    color: Theme.textMuted
}
