import QtQuick
import QtQuick.Templates as T
import Orvane

// The root of the window. It holds the dark-mode choice (in Theme) and shows
// one of the home state's three faces. Built on the style-free templates, as
// are the sign-in screen's controls: a start that shows the sign-in screen
// does not load the Basic style (and the calendar it compiles) at all.
T.ApplicationWindow {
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

    // The face of the moment, loaded by address: a face that is not shown
    // is neither compiled nor created (a signed-out start never loads the
    // frame, the frame never loads the sign-in screen).
    Loader {
        id: face
        objectName: "face"
        anchors.fill: parent

        readonly property string page: AppHome.loading ? "loadingFace"
                                                        : (AppHome.session.signedIn ? "homeFrame" : "loginScreen")

        function show() {
            if (page === "homeFrame")
                setSource(Qt.resolvedUrl("shell/HomeFrame.qml"), { objectName: page, home: AppHome })
            else if (page === "loginScreen")
                setSource(Qt.resolvedUrl("login/LoginScreen.qml"), { objectName: page, session: AppHome.session })
            else
                setSource(Qt.resolvedUrl("shell/LoadingFace.qml"), { objectName: page })
        }

        onPageChanged: show()
    }

    onClosing: AppHome.dispose()
    Component.onCompleted: {
        AppHome.start(window)
        // A load that ended at once (no saved state) has shown its face
        // already: the loading face is not built for a frame nobody sees.
        if (!face.item)
            face.show()
    }
}
