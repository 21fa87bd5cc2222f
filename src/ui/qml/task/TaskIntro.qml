import QtQuick
import Orvane

// The task's own text at the top of the conversation: the title and, when
// there is one, the description, both selectable.
Rectangle {
    id: intro

    required property string title
    required property string description

    readonly property string shownDescription: description.trim()

    implicitHeight: content.implicitHeight + 36
    radius: 16
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    Accessible.role: Accessible.Grouping
    Accessible.name: "Задача: " + title

    Column {
        id: content
        x: 20
        y: 18
        width: parent.width - 40
        spacing: 8

        TextEdit {
            objectName: "introTitle"
            width: parent.width
            text: intro.title
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.titleSmallFont
            color: Theme.labelText
            selectionColor: Theme.alpha(Theme.accent, 0.3)
            selectedTextColor: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        TextEdit {
            objectName: "introDescription"
            width: parent.width
            visible: intro.shownDescription.length > 0
            text: intro.shownDescription
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodyFont
            color: Theme.bodyText
            selectionColor: Theme.alpha(Theme.accent, 0.3)
            selectedTextColor: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }
}
