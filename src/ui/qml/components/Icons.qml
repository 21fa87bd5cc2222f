pragma Singleton
import QtQuick

// The icon font, loaded the first time a screen draws an icon: the sign-in
// screen has none, so a signed-out start does not pay for it.
QtObject {
    readonly property FontLoader loader: FontLoader {
        source: "../assets/fonts/MaterialIcons-Regular.ttf"
    }
    readonly property string family: loader.status === FontLoader.Ready ? loader.font.family : ""
}
