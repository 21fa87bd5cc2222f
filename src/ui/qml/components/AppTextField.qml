import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A single-line field: filled, thin outline, accent when focused, danger on error.
TextField {
    id: field

    property bool hasError: false

    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    font: Theme.bodyFont
    color: Theme.text
    placeholderTextColor: Theme.textFaint
    selectionColor: Theme.alpha(Theme.accent, 0.3)
    selectedTextColor: Theme.text

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: field.activeFocus || field.hasError ? 1.5 : 1
        border.color: field.hasError ? Theme.danger : (field.activeFocus ? Theme.accent : Theme.border)
    }
}
