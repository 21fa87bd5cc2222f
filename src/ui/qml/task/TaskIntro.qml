import QtQuick
import Orvane

// The task's own text at the top of the conversation: the title and, when
// there is one, the description, both selectable.
Rectangle {
    id: intro

    required property string title
    required property string description

    readonly property string shownDescription: description.trim()
    // The find whose matches are marked: its "intro" texts are the title and
    // the shown description, in this order.
    property TaskFind find: null
    readonly property alias titleItem: titleText
    readonly property alias descriptionItem: descriptionText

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

        SelectableText {
            id: titleText
            objectName: "introTitle"
            width: parent.width
            plain: intro.title
            find: intro.find
            findSource: "intro"
            findRow: 0
            font: Theme.titleSmallFont
            color: Theme.labelText
            selectedTextColor: Theme.text
        }

        SelectableText {
            id: descriptionText
            objectName: "introDescription"
            width: parent.width
            visible: intro.shownDescription.length > 0
            plain: intro.shownDescription
            find: intro.find
            findSource: "intro"
            findRow: 1
            font: Theme.bodyFont
            color: Theme.bodyText
            selectedTextColor: Theme.text
            Accessible.ignored: !visible
        }
    }
}
