import QtQuick
import Orvane

// The signed-in window's own shortcuts. A modal dialog blocks them while it
// is open, so none of them acts behind it; Esc is the dialogs' and bars' own.
Item {
    id: shortcuts

    signal newChat
    signal showHelp

    Shortcut {
        objectName: "newChatShortcut"
        sequence: Shortcuts.newChat
        onActivated: shortcuts.newChat()
    }
    Shortcut {
        objectName: "helpShortcut"
        sequence: Shortcuts.help
        onActivated: shortcuts.showHelp()
    }
}
