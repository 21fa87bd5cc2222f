pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane

// The find bar of a task: the query, which match of how many, the steps
// between matches and the way out. Enter and F3 go to the next match,
// Shift+Enter and Shift+F3 to the previous one, Esc closes. The matching and
// the current match live in the TaskFind it is given.
Rectangle {
    id: bar

    required property TaskFind find

    // The bar asks to be hidden (Esc or its close button); its query is
    // cleared so that no marks stay behind.
    signal closed

    // What the field held when the bar closed: opening it again offers it.
    property string lastQuery: ""

    // Focus in the field with its text selected, as Ctrl+F does again and again.
    function open() {
        bar.find.prepare()
        if (field.text.length === 0 && lastQuery.length > 0) {
            field.text = lastQuery
        }
        field.forceActiveFocus()
        field.selectAll()
    }

    function close() {
        lastQuery = field.text
        field.text = ""
        bar.closed()
    }

    function step(backwards: bool) {
        if (backwards) {
            bar.find.previous()
        } else {
            bar.find.next()
        }
    }

    readonly property bool noMatches: bar.find.count === 0 && bar.find.label.length > 0

    implicitWidth: 480
    implicitHeight: 52
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Поиск в задаче"

    // From anywhere in the bar: its field or one of its buttons.
    Keys.onEscapePressed: bar.close()

    Shortcut {
        sequences: ["F3"]
        enabled: bar.visible && bar.enabled
        onActivated: bar.step(false)
    }
    Shortcut {
        sequences: ["Shift+F3"]
        enabled: bar.visible && bar.enabled
        onActivated: bar.step(true)
    }

    // A query set from outside (a journey, the screen) shows in the field.
    Connections {
        target: bar.find
        function onQueryChanged() {
            if (field.text !== bar.find.query) {
                field.text = bar.find.query
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        spacing: 6

        Icon {
            name: "search"
            size: 20
            color: field.activeFocus ? Theme.accent : Theme.textMuted
        }

        AppTextField {
            id: field
            objectName: "findField"
            Layout.fillWidth: true
            implicitHeight: 36
            leftPadding: 10
            rightPadding: 10
            placeholderText: "Найти в задаче"
            hasError: bar.noMatches
            Accessible.name: "Найти в задаче"
            Component.onCompleted: text = bar.find.query
            onTextChanged: bar.find.query = text
            Keys.onReturnPressed: event => bar.step((event.modifiers & Qt.ShiftModifier) !== 0)
            Keys.onEnterPressed: event => bar.step((event.modifiers & Qt.ShiftModifier) !== 0)
        }

        Text {
            objectName: "findCount"
            Layout.minimumWidth: 64
            visible: text.length > 0
            text: bar.find.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: Theme.bodySmallFont
            color: bar.noMatches ? Theme.danger : Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        IconButton {
            objectName: "findPrevious"
            iconName: "keyboard_arrow_up"
            tooltip: "Предыдущее (Shift+Enter, Shift+F3)"
            Accessible.name: "Предыдущее"
            enabled: bar.find.count > 0
            onClicked: bar.find.previous()
        }

        IconButton {
            objectName: "findNext"
            iconName: "keyboard_arrow_down"
            tooltip: "Следующее (Enter, F3)"
            Accessible.name: "Следующее"
            enabled: bar.find.count > 0
            onClicked: bar.find.next()
        }

        IconButton {
            objectName: "findClose"
            iconName: "close"
            tooltip: "Закрыть поиск (Esc)"
            Accessible.name: "Закрыть поиск"
            onClicked: bar.close()
        }
    }
}
