pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Orvane

// One file's changes as a unified diff over the task screen: a line per row
// with its old and new numbers, added and removed lines tinted. Only the rows
// in sight are built, so a diff of any length scrolls evenly.
Rectangle {
    id: view

    // The task screen's TaskReview.
    required property TaskReview review
    // Marks its matches in the lines, when given.
    property TaskFind find: null

    // Brings a line into sight (a find's match).
    function showLine(row: int) {
        lines.positionViewAtIndex(row, ListView.Contain)
    }

    color: Theme.background
    visible: review.diffOpen
    Accessible.role: Accessible.Pane
    Accessible.name: "Изменения файла " + review.diffPath
    Accessible.ignored: !visible

    // Clicks and wheel turns stop here, not on the screen below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Keys.onEscapePressed: view.review.closeDiff()
    // The focus comes here when the diff opens, so that Esc closes it
    // wherever the focus was on the screen below.
    Component.onCompleted: if (visible) forceActiveFocus()
    onVisibleChanged: if (visible) forceActiveFocus()

    Rectangle {
        id: bar
        width: parent.width
        height: 64
        color: Theme.surface

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }

        IconButton {
            id: closeButton
            objectName: "closeDiffButton"
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tooltip: Shortcuts.tooltip("Закрыть изменения файла", Shortcuts.close)
            Accessible.name: "Закрыть изменения файла"
            onClicked: view.review.closeDiff()
        }

        Column {
            anchors.left: closeButton.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                objectName: "diffTitle"
                width: parent.width
                text: view.review.diffPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.titleSmallFont
                color: Theme.labelText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "diffSubtitle"
                width: parent.width
                text: view.review.diffSubtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.bodySmallFont
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Column {
        id: notes
        anchors.top: bar.bottom
        anchors.topMargin: visible ? 12 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8
        visible: view.review.diffLoading || view.review.diffError.length > 0 || view.review.diffNote.length > 0

        InlineLoader {
            visible: view.review.diffLoading
            label: "Загружаю изменения…"
        }
        ErrorWidget {
            width: parent.width
            visible: view.review.diffError.length > 0
            message: view.review.diffError
        }
        Text {
            objectName: "diffNote"
            width: parent.width
            visible: view.review.diffNote.length > 0
            text: view.review.diffNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmallFont
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    Rectangle {
        anchors.top: notes.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        radius: 10
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
        clip: true

        ListView {
            id: lines
            objectName: "diffLines"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: view.review.diff
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "Строки изменений: " + view.review.diffPath

            // Numbers of up to six digits keep their columns.
            readonly property real numberWidth: digits.advanceWidth * 6 + 12

            TextMetrics {
                id: digits
                font: Theme.codeFont
                text: "0"
            }

            delegate: DiffLineRow {
                required property int index
                width: ListView.view.width
                numberWidth: lines.numberWidth
                find: view.find
                findRow: index
            }

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
        }
    }
}
