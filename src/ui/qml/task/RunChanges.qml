pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The files the task's last finished run changed, under its transcript: one
// row per file with what happened to it and its line counts; a row opens the
// file's diff. Outside git it says why there is no list. Its "Отменить
// изменения" puts the files back as they were before the run and "Вернуть
// изменения" redoes them; files changed since are listed for the person to
// confirm first.
Rectangle {
    id: card

    // The task screen's TaskReview.
    required property TaskReview review

    // Rows beyond this scroll inside the card (the list is virtualised).
    readonly property int rowHeight: 34
    readonly property int maxVisibleRows: 12

    implicitHeight: heading.height + (restoreBar.visible ? restoreBar.height : 0)
                    + (fileList.count > 0 ? fileList.height + 8 : 0)
    radius: 10
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "Изменения последнего запуска"

    Item {
        id: heading
        width: parent.width
        height: Math.max(44, headingText.implicitHeight + 16)

        Icon {
            id: headingIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: card.review.reviewable ? "difference" : "info_outline"
            size: 18
            color: card.review.reviewable ? Theme.accent : Theme.textMuted
        }
        Column {
            id: headingText
            anchors.left: headingIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                width: parent.width
                text: "Изменения последнего запуска"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.labelFont
                color: Theme.text
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "changesSummary"
                width: parent.width
                text: card.review.summary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmallFont
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // The undo or redo of the run, its progress and its outcome.
    Item {
        id: restoreBar
        y: heading.height
        width: parent.width
        height: visible ? restoreRow.implicitHeight + 10 : 0
        visible: card.review.undoable || card.review.restoring || card.review.restoreMessage.length > 0

        RowLayout {
            id: restoreRow
            x: 12
            width: parent.width - 24
            spacing: 10

            OutlineButton {
                id: restoreButton
                objectName: "restoreButton"
                visible: card.review.undoable || card.review.restoring
                enabled: card.review.undoable && !card.review.restoring
                text: card.review.undone ? "Вернуть изменения" : "Отменить изменения"
                iconName: card.review.undone ? "redo" : "undo"
                implicitHeight: 32
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: card.review.undone ? "Снова применить изменения этого запуска"
                                                 : "Вернуть файлы к состоянию до этого запуска"
                onClicked: card.review.undone ? card.review.redoChanges() : card.review.undoChanges()
            }
            Spinner {
                visible: card.review.restoring
                implicitWidth: 18
            }
            Text {
                objectName: "restoreMessage"
                Layout.fillWidth: true
                text: card.review.restoreMessage
                visible: text.length > 0
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodySmallFont
                color: card.review.restoreFailed ? Theme.danger : Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    ListView {
        id: fileList
        objectName: "changedFiles"
        y: heading.height + (restoreBar.visible ? restoreBar.height : 0)
        width: parent.width
        height: Math.min(count, card.maxVisibleRows) * card.rowHeight
        interactive: count > card.maxVisibleRows
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: card.review.files
        Accessible.role: Accessible.List
        Accessible.name: "Измененные файлы"

        delegate: ChangedFileRow {
            width: ListView.view.width
            height: card.rowHeight
            onOpened: card.review.openDiff(index)
        }
    }

    // Files changed since the run: replace them too, or leave everything as it is.
    ChangedSinceDialog {
        id: changedSinceDialog
        review: card.review
    }

    function showConfirmation() {
        if (card.review.changedSince.length > 0) {
            changedSinceDialog.open()
        } else if (changedSinceDialog.opened) {
            changedSinceDialog.close()
        }
    }

    // A card made while a confirmation waits (the screen came back to the task) shows it too.
    Component.onCompleted: showConfirmation()

    Connections {
        target: card.review
        function onRestoreChanged() {
            card.showConfirmation()
        }
    }
}
