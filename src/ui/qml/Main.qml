import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The root of the window. It holds the dark-mode choice (in Theme) and shows
// one of the home state's three faces.
ApplicationWindow {
    id: window

    // Applies a dark-mode choice; the same value changes nothing.
    function handleDarkModeChanged(value: bool) {
        if (Theme.dark !== value)
            Theme.dark = value
    }

    visible: true
    width: 1200
    height: 800
    minimumWidth: 720
    minimumHeight: 520
    title: "Orvane"
    color: Theme.background
    font.family: Theme.fontFamily

    Connections {
        target: AppHome
        function onDarkModeRequested(value: bool) {
            window.handleDarkModeChanged(value)
        }
    }

    Loader {
        id: face
        objectName: "face"
        anchors.fill: parent
        sourceComponent: AppHome.loading ? loadingFace : (AppHome.session.signedIn ? homeFrame : loginScreen)
    }

    Component {
        id: loadingFace
        LoadingFace {
            objectName: "loadingFace"
        }
    }

    Component {
        id: loginScreen
        LoginScreen {
            objectName: "loginScreen"
            session: AppHome.session
        }
    }

    Component {
        id: homeFrame
        HomeFrame {
            objectName: "homeFrame"
            home: AppHome
        }
    }

    onClosing: AppHome.dispose()
    Component.onCompleted: AppHome.start(window)
}
