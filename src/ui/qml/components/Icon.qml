import QtQuick
import Orvane

// A Material icon by its name ("folder_open", "add", "delete"), drawn from the
// embedded icon font through its ligatures. Decorative: the control that holds
// it carries the accessible name.
Text {
    id: icon

    property string name
    property int size: 20

    width: size
    height: size
    text: name
    color: Theme.textMuted
    font.family: AppFonts.icons
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
