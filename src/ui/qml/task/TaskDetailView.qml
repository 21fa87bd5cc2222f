import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The screen of one task: the header, the focus strip, the error, the
// conversation (the task's text, the messages and, while work is under way,
// the run's transcript) and the composer. All state is the screen's state
// object; this view keeps only the list's scroll position.
Rectangle {
    id: view

    // The task screen's state: one object, showing whichever task is open.
    required property TaskDetailViewState screen

    // Within this distance of its end the list follows new content.
    readonly property real followDistance: 96
    // A scroll the view makes itself is not the user's: it reports once, at its end.
    property bool autoScrolling: false
    property bool scrollPending: false
    // The list was scrolled to its end and stays there: it keeps the end
    // while the replies above get their measured height.
    property bool pinnedToEnd: false
    // The list has shown the end of this conversation: until then a scroll
    // to the end jumps (an opened task shows its end at once), after it glides.
    property bool shownEnd: false

    // Another task opened in this view starts at its own end, with no find open.
    readonly property string shownTaskId: screen.taskId
    onShownTaskIdChanged: {
        shownEnd = false
        closeFind()
    }

    // Whether the list shows its end, or has no size yet.
    function isNearBottom(): bool {
        if (conversation.height <= 0)
            return true
        const end = Math.max(conversation.originY,
                             conversation.originY + conversation.contentHeight - conversation.height)
        return end - conversation.contentY < followDistance
    }

    function reportScroll() {
        if (!autoScrolling) {
            if (!conversation.atYEnd)
                pinnedToEnd = false
            screen.chatScrolled(isNearBottom())
        }
    }

    function followEnd() {
        if (pinnedToEnd && !autoScrolling)
            keepEndSoon.restart()
    }

    function keepEnd() {
        // Positioning builds the last rows, whose measures may move the end
        // again: a few rounds settle it.
        for (let round = 0; round < 3 && pinnedToEnd && !autoScrolling && !conversation.moving
             && !conversation.atYEnd; ++round)
            conversation.positionViewAtEnd()
    }

    function scrollToEnd() {
        // Asked before the list is shown (the first load ending): scroll once it is.
        if (conversation.height <= 0 || !conversation.visible) {
            scrollPending = true
            return
        }
        scrollPending = false
        autoScrolling = true
        if (!shownEnd) {
            finishScroll()
            return
        }
        conversation.forceLayout()
        const from = conversation.contentY
        // The exact end: the list lays out the last rows to find it.
        conversation.positionViewAtEnd()
        const target = conversation.contentY
        // From far above, start one screen short of the end: the glide shows
        // the direction without building every row on the way.
        const start = Math.max(from, target - conversation.height)
        conversation.contentY = start
        if (Math.abs(target - start) < 1) {
            finishScroll()
            return
        }
        scrollAnimation.from = start
        scrollAnimation.to = target
        scrollAnimation.restart()
    }

    // Rows laid out during the glide may have moved the end: settle on it.
    function finishScroll() {
        conversation.forceLayout()
        conversation.positionViewAtEnd()
        autoScrolling = false
        reportScroll()
        // Pinned even where rows laid out just now moved the end away from
        // the list: keepEnd follows it.
        pinnedToEnd = true
        shownEnd = true
        if (!conversation.atYEnd)
            keepEndSoon.restart()
    }

    color: Theme.background

    // Find in the task ("Найти в задаче"): the bar over the screen, Ctrl+F.
    readonly property alias find: taskFind
    readonly property alias findOpen: findBar.visible

    function openFind() {
        if (screen.loading)
            return
        findBar.visible = true
        findBar.open()
    }

    function closeFind() {
        if (findBar.visible)
            findBar.close()
    }

    // Esc from anywhere in the screen (a message's text, the composer) closes
    // the bar; a dialog or the open diff takes its Esc before it gets here.
    Keys.onEscapePressed: event => {
        event.accepted = findBar.visible
        closeFind()
    }

    // Where a match's text item lies in the list, centred when it is out of sight.
    function showInList(item: Item, rect: rect) {
        if (!item)
            return
        const top = item.mapToItem(conversation.contentItem, rect.x, rect.y).y
        const bottom = top + Math.max(rect.height, 1)
        if (top >= conversation.contentY + 8 && bottom <= conversation.contentY + conversation.height - 8)
            return
        pinnedToEnd = false
        scrollAnimation.stop()
        autoScrolling = false
        const end = conversation.originY + conversation.contentHeight - conversation.height
        conversation.contentY = Math.max(conversation.originY,
                                         Math.min(end, top - (conversation.height - (bottom - top)) / 2))
    }

    // The text item of a match (or the item holding it) and the match's box in it.
    function showMatchIn(textItem: Item, piece: var) {
        if (textItem && textItem.positionToRectangle) {
            // Positions of a marked plain text are those of its characters.
            const r = textItem.positionToRectangle(Math.min(piece.start, Math.max(0, textItem.length)))
            showInList(textItem, r)
        } else if (textItem) {
            showInList(textItem, Qt.rect(0, 0, textItem.width, Math.min(textItem.height, 40)))
        }
    }

    // The list scrolls to the current match and unfolds what hides it.
    function revealMatch() {
        const piece = taskFind.currentPiece
        if (!piece.source)
            return
        if (piece.source === "diff") {
            if (diffLoader.item)
                diffLoader.item.showLine(piece.row)
            return
        }
        conversation.forceLayout()
        if (piece.source === "intro") {
            const intro = conversation.headerItem ? conversation.headerItem.intro : null
            showMatchIn(intro ? (piece.row === 0 ? intro.titleItem : intro.descriptionItem) : null, piece)
        } else if (piece.source === "messages") {
            conversation.positionViewAtIndex(piece.row, ListView.Contain)
            const bubble = conversation.itemAtIndex(piece.row)
            if (bubble)
                showMatchIn(bubble.textItem, piece)
        } else if (piece.source === "transcript" && conversation.footerItem) {
            const transcript = conversation.footerItem.transcript
            let item = transcript.itemAt(piece.row)
            if (item && item.reveal)
                item = item.reveal(piece)
            conversation.forceLayout()
            showMatchIn(item && item.textItem ? item.textItem : item, piece)
        }
    }

    TaskFind {
        id: taskFind
        objectName: "taskFind"
        onCurrentChanged: revealSoon.restart()
    }

    // After the marks and the rows built for them are laid out.
    Timer {
        id: revealSoon
        interval: 0
        onTriggered: view.revealMatch()
    }

    // Sources in the order the screen shows them; the diff joins while open.
    Component.onCompleted: {
        taskFind.setTexts("intro", [screen.title, screen.description.trim()])
        taskFind.addConversation("messages", messageLayouts)
        taskFind.addModel("transcript", screen.transcript, ["text"], "actions", ["title", "detail", "output"])
        syncDiffSource()
    }

    Connections {
        target: view.screen
        function onHeaderChanged() {
            taskFind.setTexts("intro", [view.screen.title, view.screen.description.trim()])
        }
    }

    // The diff's lines are searched while it is open, after the other texts.
    property bool diffInFind: false
    function syncDiffSource() {
        const open = !!screen.review && screen.review.diffOpen
        if (open && !diffInFind)
            taskFind.addModel("diff", screen.review.diff, ["text"])
        else if (!open && diffInFind)
            taskFind.removeSource("diff")
        diffInFind = open
    }

    Connections {
        target: view.screen.review ?? null
        function onDiffChanged() {
            view.syncDiffSource()
        }
    }

    Shortcut {
        sequence: Shortcuts.find
        enabled: view.visible && !view.screen.loading
        onActivated: view.openFind()
    }

    Connections {
        target: view.screen
        function onScrollToEndRequested() {
            scrollSoon.restart()
        }
    }

    // Timers, not Qt.callLater: a call left for a view destroyed meanwhile
    // (the task closed at once) crashes Qt 6.4.
    Timer {
        id: keepEndSoon
        interval: 0
        onTriggered: view.keepEnd()
    }
    Timer {
        id: scrollSoon
        interval: 0
        onTriggered: view.scrollToEnd()
    }

    NumberAnimation {
        id: scrollAnimation
        target: conversation
        property: "contentY"
        duration: 180
        easing.type: Easing.OutCubic
        onFinished: view.finishScroll()
    }

    Spinner {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: view.screen.loading
        color: Theme.accent
    }

    ColumnLayout {
        objectName: "screenBody"
        anchors.fill: parent
        visible: !view.screen.loading
        spacing: 0

        TaskHeader {
            Layout.fillWidth: true
            title: view.screen.title
            status: view.screen.statusValue
            statusText: view.screen.status
            taskMode: view.screen.taskMode
            chatTask: view.screen.chatTask
            running: view.screen.running
            canExport: !!view.screen.review
            onExportRequested: exportDialog.open()
            onBack: view.screen.close()
            onStop: view.screen.cancelRun()
            onDeleteRequested: view.screen.deleteTask()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 1040
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 18
            spacing: 12

            FocusStrip {
                Layout.fillWidth: true
                focusState: view.screen.focusStrip
            }

            // How the last export went.
            Loader {
                objectName: "exportOutcome"
                Layout.fillWidth: true
                active: !!view.screen.review && view.screen.review.exportMessage.length > 0
                visible: active
                sourceComponent: view.screen.review && view.screen.review.exportFailed ? exportError : exportNotice
                Component {
                    id: exportNotice
                    NoticeWidget {
                        message: view.screen.review.exportMessage
                    }
                }
                Component {
                    id: exportError
                    ErrorWidget {
                        message: view.screen.review.exportMessage
                    }
                }
            }

            ErrorWidget {
                objectName: "screenError"
                Layout.fillWidth: true
                visible: view.screen.error.length > 0
                message: view.screen.error
            }

            // A staged task's plan; built only while there is one.
            Loader {
                objectName: "planPanel"
                Layout.fillWidth: true
                active: !view.screen.chatTask && view.screen.planStepCount > 0
                visible: active
                sourceComponent: PlanPanel {
                    screen: view.screen
                    // A low window starts with the plan folded: the conversation keeps its room.
                    expanded: view.height >= 760
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: conversation
                    objectName: "conversation"
                    anchors.fill: parent
                    clip: true
                    // Replies rendered and measured off the UI thread, at the
                    // bubbles' text width, in the bubbles' font and colours.
                    model: MessageLayoutModel {
                        id: messageLayouts
                        objectName: "messageLayouts"
                        sourceModel: view.screen.messages
                        textWidth: Math.min(760, conversation.width) - 32
                        font: Theme.bodyFont
                        accent: Theme.palette.accent
                        accentSoft: Theme.palette.accentSoft
                        terminal: Theme.palette.terminal
                        terminalText: Theme.onPrimary
                        border: Theme.palette.border
                        monoFamily: Theme.monoFontFamily
                    }
                    boundsBehavior: Flickable.StopAtBounds
                    // No reuse: Qt 6.4's list, reusing rows of very different
                    // heights, built every row between two far positions in
                    // one frame (9 000 bubbles, 1.5 GB) when scrolled far.
                    reuseItems: false
                    // No current row: the list would build row 0 wherever it is scrolled.
                    currentIndex: -1
                    cacheBuffer: 400
                    Accessible.role: Accessible.List
                    Accessible.name: "Переписка: " + view.screen.title

                    header: Column {
                        width: ListView.view.width
                        spacing: 12
                        bottomPadding: 14

                        readonly property alias intro: intro

                        TaskIntro {
                            id: intro
                            objectName: "taskIntro"
                            width: parent.width
                            find: taskFind
                            title: view.screen.title
                            description: view.screen.description
                        }
                        MutedPanel {
                            objectName: "emptyPanel"
                            width: parent.width
                            visible: view.screen.messages.count === 0
                            iconName: "chat_bubble_outline"
                            title: "Чат"
                            text: view.screen.chatTask
                                  ? "Orvane начнет с текста задачи и дальше будет выполнять сообщения в этой ветке."
                                  : "Обсудите задачу, затем переходите к плану."
                            Accessible.ignored: !visible
                        }
                    }

                    delegate: TaskMessageBubble {
                        width: ListView.view.width
                        find: taskFind
                    }

                    footer: Item {
                        readonly property alias transcript: transcript
                        width: ListView.view.width
                        height: changesLoader.active ? changesLoader.y + changesLoader.height + 14
                                : view.screen.showWorkProgress ? transcript.implicitHeight + 14 : 0

                        RunTranscript {
                            id: transcript
                            objectName: "runTranscript"
                            y: 8
                            width: parent.width
                            visible: view.screen.showWorkProgress
                            transcript: view.screen.transcript
                            find: taskFind
                            Accessible.ignored: !visible
                        }

                        // The files the last finished run changed; shown after the run too.
                        Loader {
                            id: changesLoader
                            objectName: "runChanges"
                            y: view.screen.showWorkProgress ? transcript.implicitHeight + 22 : 8
                            width: parent.width
                            active: !!view.screen.review && view.screen.review.available
                            sourceComponent: RunChanges {
                                review: view.screen.review
                            }
                        }
                    }

                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }

                    onContentYChanged: {
                        view.reportScroll()
                        // Replies built while the list is scrolled fill by pieces;
                        // not while a task opens, before the list has shown its end.
                        if (view.shownEnd && !view.autoScrolling && !view.pinnedToEnd)
                            Markdown.noteScroll()
                    }
                    onCountChanged: {
                        if (count === 0)
                            view.shownEnd = false
                    }
                    // Rows measured above the end move it either way: the
                    // height, or the origin where the list re-estimates rows.
                    onContentHeightChanged: view.followEnd()
                    onOriginYChanged: view.followEnd()
                    onVisibleChanged: {
                        if (view.scrollPending)
                            scrollSoon.restart()
                    }
                    onHeightChanged: {
                        if (view.scrollPending)
                            scrollSoon.restart()
                    }
                    onMovementStarted: {
                        // The user takes over from a glide in progress.
                        if (scrollAnimation.running) {
                            scrollAnimation.stop()
                            view.autoScrolling = false
                        }
                    }
                }

                PrimaryButton {
                    objectName: "newContentButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 14
                    implicitHeight: 36
                    verticalPadding: 8
                    horizontalPadding: 14
                    visible: view.screen.hasUnseenBelow
                    text: "Новые"
                    iconName: "arrow_downward"
                    Accessible.ignored: !visible
                    onClicked: view.screen.showNewContent()
                }
            }

            TaskComposer {
                objectName: "composer"
                Layout.fillWidth: true
                screen: view.screen
            }
        }
    }

    TaskExportDialog {
        id: exportDialog
        review: view.screen.review ?? null
    }

    // One changed file's diff, over the whole screen.
    Loader {
        id: diffLoader
        objectName: "diffView"
        anchors.fill: parent
        active: !!view.screen.review && view.screen.review.diffOpen
        sourceComponent: DiffView {
            review: view.screen.review
            find: taskFind
        }
    }

    // Over the conversation and over an open diff alike.
    FindBar {
        id: findBar
        objectName: "findBar"
        visible: false
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 24
        anchors.topMargin: 72
        width: Math.min(480, parent.width - 48)
        find: taskFind
        onClosed: visible = false
    }
}
