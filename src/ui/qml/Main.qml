import QtQuick
import Orvane

// The root of the window. It holds the dark-mode choice (in Theme) and shows
// one of the home state's three faces. A plain window, as the sign-in
// screen's controls are plain items: a start that shows the sign-in screen
// loads neither the Basic style nor the control templates. The faces'
// controls set their fonts from Theme, so none needs a window font.
Window {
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
        // The window's size, not its content item's: that is sized only at
        // the window's first layout, after the face is made.
        width: window.width
        height: window.height

        readonly property string page: AppHome.loading ? "loadingFace"
                                                        : (AppHome.session.signedIn ? "homeFrame" : "loginScreen")

        // A face is made at the window's size: made at none, the frame would
        // start compact (its sidebar folded, its rows built as the rail's)
        // and the sign-in screen in one column, and both would be made again
        // and animated open once the size came.
        function show() {
            if (page === "homeFrame")
                setSource(Qt.resolvedUrl("shell/HomeFrame.qml"),
                          { objectName: page, home: AppHome, width: face.width, height: face.height })
            else if (page === "loginScreen")
                setSource(Qt.resolvedUrl("login/LoginScreen.qml"),
                          { objectName: page, session: AppHome.session, width: face.width, height: face.height })
            else
                setSource(Qt.resolvedUrl("shell/LoadingFace.qml"), { objectName: page, width: face.width, height: face.height })
        }

        // Faces follow the page once the window is complete: a page known
        // while it is being made (a load that ended before it) is shown from
        // Component.onCompleted, when the sizes above are in place.
        property bool ready: false
        onPageChanged: {
            if (ready)
                show()
        }
    }

    onClosing: AppHome.dispose()
    Component.onCompleted: {
        face.ready = true
        AppHome.start(window)
        // A load that ended at once (no saved state) has shown its face
        // already: the loading face is not built for a frame nobody sees.
        if (!face.item)
            face.show()
    }
}
