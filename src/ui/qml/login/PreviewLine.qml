import QtQuick
import Orvane

// A placeholder line of the decorative preview.
Rectangle {
    implicitWidth: 120
    implicitHeight: 10
    radius: 5
    color: Theme.alpha(Theme.textMuted, 0.18)
}
