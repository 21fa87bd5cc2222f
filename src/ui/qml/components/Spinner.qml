import QtQuick
import Orvane

// A circular progress indicator in the accent colour, drawn by us so that it
// follows the theme. It turns only while shown.
SpinnerArc {
    id: spinner

    property bool running: visible

    color: Theme.accent
    implicitWidth: 28
    implicitHeight: implicitWidth

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.running
    }
}
