pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Edits one own MCP server: a command that speaks MCP over its standard
// streams, or an HTTP endpoint. The texts live in the editor state, so the
// fields of the hidden transport keep what was typed. "Готово" runs the
// checks; the dialog closes when the editor is accepted.
AppDialog {
    id: dialog

    // McpSettings.editor (McpServerEditor); null once it has closed.
    required property McpServerEditor editor

    readonly property bool http: editor ? editor.transport === "http" : false
    readonly property string error: editor ? editor.error : ""

    function submit() {
        if (dialog.editor)
            dialog.editor.save()
    }

    maxWidth: 620
    // Higher than the window: the fields scroll.
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    topPadding: 8
    bottomPadding: 8
    // Only Escape and "Отмена": a stray click must not lose the typed texts.
    closePolicy: Popup.CloseOnEscape
    // Over the settings dialog, whose shade is already there.
    shadeOpacity: Theme.dark ? 0.6 : 0.3
    // A dialog's title is its accessible name; the header draws it.
    title: "MCP сервер"
    headerTopMargin: 26
    headerBottomMargin: 6
    headerRightMargin: 20
    headerActions: SettingsSwitch {
        objectName: "enabledSwitch"
        on: dialog.editor ? dialog.editor.enabled : false
        Accessible.name: "Сервер включён"
        onFlipped: value => {
            if (dialog.editor)
                dialog.editor.enabled = value
        }
    }

    contentItem: Flickable {
        id: flick
        implicitHeight: fields.implicitHeight
        contentHeight: fields.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        ColumnLayout {
            id: fields
            width: flick.width
            spacing: 8

            FieldLabel {
                text: "Имя в Codex"
            }
            AppTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: "filesystem, github, playwright"
                Accessible.name: "Имя в Codex"
                hasError: dialog.error === "Укажите имя MCP сервера."
                onTextChanged: if (dialog.editor) dialog.editor.name = text
                onAccepted: dialog.submit()
            }

            SegmentedChoice {
                objectName: "transportChoice"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 4
                value: dialog.http ? "http" : "stdio"
                options: [{ value: "stdio", label: "Stdio" }, { value: "http", label: "HTTP" }]
                Accessible.name: "Транспорт"
                onActivated: value => {
                    if (dialog.editor)
                        dialog.editor.transport = value
                }
            }

            // stdio
            FieldLabel {
                visible: !dialog.http
                text: "Команда"
            }
            AppTextField {
                id: commandField
                objectName: "commandField"
                Layout.fillWidth: true
                visible: !dialog.http
                placeholderText: "node, npx, python, uvx"
                Accessible.name: "Команда"
                Accessible.ignored: !visible
                hasError: dialog.error === "Укажите команду запуска stdio MCP сервера."
                onTextChanged: if (dialog.editor) dialog.editor.command = text
                onAccepted: dialog.submit()
            }
            FieldLabel {
                visible: !dialog.http
                text: "Аргументы"
            }
            McpTextArea {
                id: argsField
                objectName: "argsField"
                Layout.fillWidth: true
                visible: !dialog.http
                placeholderText: "-y\n@modelcontextprotocol/server-filesystem\nC:\\\\Projects"
                accessibleName: "Аргументы"
                Accessible.ignored: !visible
                onTextChanged: if (dialog.editor) dialog.editor.args = text
            }
            FieldLabel {
                visible: !dialog.http
                text: "Переменные окружения"
            }
            McpTextArea {
                id: envField
                objectName: "envField"
                Layout.fillWidth: true
                visible: !dialog.http
                placeholderText: "GITHUB_TOKEN=...\nAPI_KEY=..."
                accessibleName: "Переменные окружения"
                Accessible.ignored: !visible
                onTextChanged: if (dialog.editor) dialog.editor.env = text
            }

            // http
            FieldLabel {
                visible: dialog.http
                text: "Streamable HTTP URL"
            }
            AppTextField {
                id: urlField
                objectName: "urlField"
                Layout.fillWidth: true
                visible: dialog.http
                placeholderText: "http://127.0.0.1:3001/mcp"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Accessible.name: "Streamable HTTP URL"
                Accessible.ignored: !visible
                hasError: dialog.error === "Укажите HTTP URL MCP сервера."
                onTextChanged: if (dialog.editor) dialog.editor.url = text
                onAccepted: dialog.submit()
            }
            FieldLabel {
                visible: dialog.http
                text: "Bearer token value"
            }
            AppTextField {
                id: tokenField
                objectName: "tokenField"
                Layout.fillWidth: true
                visible: dialog.http
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                placeholderText: "Оставьте пустым, если сервер не требует токена"
                Accessible.name: "Bearer token value"
                Accessible.ignored: !visible
                onTextChanged: if (dialog.editor) dialog.editor.bearerToken = text
                onAccepted: dialog.submit()
            }

            ErrorWidget {
                objectName: "editorError"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: dialog.error.length > 0
                message: dialog.error
            }
        }
    }

    footer: RowLayout {
        spacing: 10
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 22
            Layout.topMargin: 12
            text: "Отмена"
            onClicked: dialog.reject()
        }
        PrimaryButton {
            objectName: "doneButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 12
            implicitHeight: 38
            iconName: "check"
            text: "Готово"
            onClicked: dialog.submit()
        }
    }

    // The fields start from the server; from then on they write into the editor.
    Component.onCompleted: {
        if (!dialog.editor)
            return
        const e = dialog.editor
        const from = { name: e.name, command: e.command, args: e.args, env: e.env, url: e.url, token: e.bearerToken }
        nameField.text = from.name
        commandField.text = from.command
        argsField.text = from.args
        envField.text = from.env
        urlField.text = from.url
        tokenField.text = from.token
    }
    onOpened: nameField.forceActiveFocus()
}
