import QtQuick
import Orvane

// The sign-in card's single-line field, drawn as the app's text fields are
// (filled, thin outline, accent when focused) but on a bare TextInput: the
// sign-in face then needs no control templates, which a signed-out start
// would otherwise load before its first frame.
TextInput {
    id: field

    property string placeholderText
    property bool hasError: false

    // A text input's implicit height is its text's: the owner sets 44.
    topPadding: 6
    bottomPadding: 6
    leftPadding: 14
    rightPadding: 14
    verticalAlignment: TextInput.AlignVCenter
    // A text field's: Tab moves through the card's fields and buttons.
    activeFocusOnTab: true
    font: Theme.bodyFont
    color: Theme.text
    selectionColor: Theme.alpha(Theme.accent, 0.3)
    selectedTextColor: Theme.text

    Rectangle {
        anchors.fill: parent
        z: -1
        radius: 12
        color: Theme.surface
        border.width: field.activeFocus || field.hasError ? 1.5 : 1
        border.color: field.hasError ? Theme.danger : (field.activeFocus ? Theme.accent : Theme.border)
    }

    Text {
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.placeholderText
        font: field.font
        color: Theme.textFaint
        verticalAlignment: field.verticalAlignment
        visible: !field.length && !field.preeditText
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
