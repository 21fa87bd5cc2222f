pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The composer under the conversation: the messages waiting for the run,
// ready-made requests, then the input with the send button. Ctrl+Enter
// sends (during a run: queues); Enter starts a new line.
Item {
    id: composer

    // The task screen's state: composerText, composerHint, composerEnabled,
    // suggestions; applySuggestion(), sendMessage(); composerTextApplied().
    required property TaskDetailViewState screen

    readonly property bool showSuggestions: screen.composerEnabled && screen.suggestions.count > 0

    implicitHeight: column.implicitHeight

    Connections {
        target: composer.screen
        // A suggestion replaced the text: go on typing at its end.
        function onComposerTextApplied() {
            input.cursorPosition = input.length
            input.forceActiveFocus()
        }
    }

    FontMetrics {
        id: metrics
        font: Theme.bodyFont
    }

    Column {
        id: column
        width: parent.width
        spacing: 10

        // Sent during the run: waits here until the run ends.
        QueuedMessages {
            objectName: "queuedMessages"
            width: parent.width
            screen: composer.screen
        }

        ListView {
            id: suggestionRow
            objectName: "suggestionRow"
            width: parent.width
            height: 32
            visible: composer.showSuggestions
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: composer.showSuggestions ? composer.screen.suggestions : null
            Accessible.role: Accessible.List
            Accessible.name: "Подсказки"
            Accessible.ignored: !visible

            delegate: ComposerSuggestionChip {
                required property var model
                objectName: "suggestionChip"
                iconName: model.icon
                label: model.label
                onClicked: composer.screen.applySuggestion(model.text)
            }
        }

        Rectangle {
            id: box
            objectName: "composerBox"
            width: parent.width
            height: Math.max(52, scroller.height + 12)
            radius: 16
            color: composer.screen.composerEnabled ? Theme.surface : Theme.surfaceMuted
            border.width: input.activeFocus ? 1.5 : 1
            border.color: input.activeFocus ? Theme.accent : Theme.border

            ScrollView {
                id: scroller
                // One line up to four, then the text scrolls.
                readonly property real maxHeight: Math.ceil(metrics.lineSpacing * 4) + input.topPadding + input.bottomPadding

                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.right: sendButton.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                height: Math.min(input.implicitHeight, maxHeight)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: input
                    objectName: "composerInput"
                    text: composer.screen.composerText
                    placeholderText: composer.screen.composerHint
                    enabled: composer.screen.composerEnabled
                    wrapMode: TextArea.Wrap
                    font: Theme.bodyFont
                    color: Theme.text
                    placeholderTextColor: Theme.textFaint
                    selectionColor: Theme.alpha(Theme.accent, 0.3)
                    selectedTextColor: Theme.text
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    background: null
                    Accessible.name: "Сообщение"

                    onTextChanged: {
                        if (text !== composer.screen.composerText)
                            composer.screen.composerText = text
                    }

                    // Tab leaves the field, as in every other control of the screen.
                    Keys.onTabPressed: input.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: input.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

                    Keys.onPressed: event => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            composer.screen.sendMessage()
                        }
                    }
                }
            }

            AbstractButton {
                id: sendButton
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: 36
                height: 36
                enabled: composer.screen.composerEnabled
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: "Отправить"
                // Qt 6.4 does not click a button whose press comes over the accessibility bus.
                Accessible.onPressAction: sendButton.clicked()
                ToolTip.visible: hovered
                ToolTip.text: Shortcuts.tooltip("Отправить", Shortcuts.send)
                ToolTip.delay: 500
                onClicked: composer.screen.sendMessage()

                background: Rectangle {
                    radius: 12
                    color: sendButton.enabled ? Theme.primaryActionBg : Theme.primaryActionDisabledBg
                    opacity: sendButton.down ? 0.85 : (sendButton.hovered ? 0.93 : 1)
                    border.width: sendButton.visualFocus ? 2 : 0
                    border.color: Theme.accentSoft
                }
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        name: "arrow_forward"
                        size: 20
                        color: sendButton.enabled ? Theme.primaryActionFg : Theme.primaryActionDisabledFg
                    }
                }

                HoverHandler {
                    cursorShape: sendButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
