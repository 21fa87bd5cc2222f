import QtQuick
import Orvane

// Shown while the saved state loads: a centred spinner on the page.
Rectangle {
    color: Theme.background

    Spinner {
        objectName: "startupSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
    }
}
