import QtQuick
import QtQuick.Templates as T
import Orvane

// A single-line field: filled, thin outline, accent when focused, danger on error.
T.TextField {
    id: field

    property bool hasError: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding)
    implicitHeight: 44
    padding: 6
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 14
    rightPadding: 14
    font: Theme.bodyFont
    color: Theme.text
    placeholderTextColor: Theme.textFaint
    selectionColor: Theme.alpha(Theme.accent, 0.3)
    selectedTextColor: Theme.text

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: field.verticalAlignment
        visible: !field.length && !field.preeditText
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: field.activeFocus || field.hasError ? 1.5 : 1
        border.color: field.hasError ? Theme.danger : (field.activeFocus ? Theme.accent : Theme.border)
    }
}
