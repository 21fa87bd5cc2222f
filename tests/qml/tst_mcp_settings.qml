import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The MCP settings dialog and the server editor over a real McpSettings.
Item {
    id: root
    width: 1100
    height: 780

    Component {
        id: fixtureComponent
        McpSettingsFixture {}
    }

    Component {
        id: dialogComponent
        McpSettingsDialog {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: sampleHomeComponent
        SampleHome {}
    }

    readonly property var fsServer: ({ id: "fs", name: "filesystem", transport: "stdio", enabled: true,
                                       command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem"],
                                       env: { ROOT: "/work", DEBUG: "1" } })
    readonly property var blankServer: ({ id: "gh", name: "github", transport: "http", enabled: false, url: " ",
                                          bearer_token_env_var: "GH_TOKEN", bearer_token: "ghp_secret" })
    readonly property var modules: [
        { id: "site-copy", name: "Тексты", description: "Тексты для сайта", url: "http://127.0.0.1:8765/mcp",
          tools: ["write_copy", " ", "rewrite"] },
        { id: "bare", name: " ", description: "Без адреса", url: "", tools: [] }
    ]

    TestCase {
        id: mcpCase
        name: "McpSettings"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            Theme.switchDuration = 0
        }

        // The dialog of the test goes before its fixture, whose settings it reads to the end.
        property var dialog: null
        function cleanup() {
            if (dialog)
                dialog.destroy()
            dialog = null
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function openDialog(servers, enabledIds) {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.reset(servers, root.modules, enabledIds || [])
            const dialog = createTemporaryObject(dialogComponent, root, { settings: fixture.settings })
            mcpCase.dialog = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            return { fixture: fixture, dialog: dialog }
        }

        function tileAt(list, index) {
            tryVerify(() => list.itemAtIndex(index) !== null, 5000, "tile " + index)
            return list.itemAtIndex(index)
        }

        function openEditor(dialog) {
            tryVerify(() => dialog.editorDialog !== null && dialog.editorDialog.opened, 5000, "the editor opens")
            return dialog.editorDialog
        }

        function test_empty_lists_show_their_panels() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            fixture.reset([], [], [])
            const dialog = createTemporaryObject(dialogComponent, root, { settings: fixture.settings })
            mcpCase.dialog = dialog
            dialog.tab = 1
            dialog.open()
            tryCompare(dialog, "opened", true)
            // The first tab when it opens.
            compare(dialog.tab, 0)
            const servers = child(dialog.contentItem, "serversEmpty")
            verify(servers.visible)
            compare(servers.title, "MCP серверы не настроены")
            compare(servers.text, "Добавьте stdio-команду или HTTP endpoint. Orvane сам увидит инструменты сервера внутри локального запуска.")
            verify(!child(dialog.contentItem, "serverList").visible)

            child(dialog.contentItem, "marketplaceTab").clicked()
            compare(dialog.tab, 1)
            const market = child(dialog.contentItem, "marketplaceEmpty")
            compare(market.title, "Маркетплейс недоступен")
            compare(market.text, "Сервер не вернул встроенные MCP модули. Проверьте, что backend обновлён и доступен.")
            verify(market.visible)
            dialog.close()
        }

        // The dialog shows while the backend still holds the marketplace
        // request: the own servers at once, the modules' tab loading; the
        // answer fills it, and switches set meanwhile stay.
        function test_shows_before_the_marketplace_answers() {
            const backend = createTemporaryObject(sampleHomeComponent, root)
            const settings = backend.signedIn().mcpSettings
            const ready = createTemporaryObject(spyComponent, root, { target: settings, signalName: "ready" })
            settings.open()
            compare(ready.count, 1)
            tryCompare(backend, "waiting", 1)
            compare(backend.requests[0].path, "/mcp/marketplace")
            verify(settings.loadingMarketplace)

            const dialog = createTemporaryObject(dialogComponent, root, { settings: settings })
            mcpCase.dialog = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(child(dialog.contentItem, "serversEmpty").visible)
            child(dialog.contentItem, "marketplaceTab").clicked()
            const loading = child(dialog.contentItem, "marketplaceLoading")
            verify(loading.visible)
            compare(loading.label, "Загружаем маркетплейс...")
            verify(!child(dialog.contentItem, "marketplaceEmpty").visible)

            backend.answer(200, JSON.stringify([
                { id: "site-copy", name: "Тексты", description: "Тексты для сайта", url: "http://127.0.0.1:8765/mcp",
                  tools: [{ name: "write_copy" }] }]))
            tryCompare(settings, "loadingMarketplace", false)
            verify(!loading.visible)
            const list = child(dialog.contentItem, "marketplaceList")
            verify(list.visible)
            compare(tileAt(list, 0).title, "Тексты")

            // Opening again shows the known modules at once, the loader
            // above them; a switch set before the answer stays.
            dialog.close()
            tryCompare(dialog, "visible", false)
            settings.open()
            compare(ready.count, 2)
            tryCompare(backend, "waiting", 1)
            dialog.open()
            tryCompare(dialog, "opened", true)
            child(dialog.contentItem, "marketplaceTab").clicked()
            verify(loading.visible)
            verify(list.visible)
            verify(list.y >= loading.y + loading.height)
            const toggle = child(tileAt(list, 0), "tileSwitch")
            verify(!toggle.checked)
            mouseClick(toggle)
            backend.answer(200, JSON.stringify([
                { id: "site-copy", name: "Тексты", description: "Тексты для сайта", url: "http://127.0.0.1:8765/mcp",
                  tools: [] }]))
            tryCompare(settings, "loadingMarketplace", false)
            compare(tileAt(list, 0).subtitle, "Тексты для сайта")
            verify(child(tileAt(list, 0), "tileSwitch").checked)
            dialog.close()
        }

        function test_tiles_mark_what_cannot_work() {
            const t = openDialog([root.fsServer, root.blankServer])
            const list = child(t.dialog.contentItem, "serverList")
            const fs = tileAt(list, 0)
            compare(fs.Accessible.name, "Сервер: filesystem")
            compare(child(fs, "tileTitle").font.weight, Font.Bold)
            compare(fs.subtitle, "npx -y @modelcontextprotocol/server-filesystem")
            compare(fs.label, "stdio")
            compare(child(fs, "tileLabel").tint, Theme.accent)
            compare(fs.border.color, Theme.border)
            compare(child(fs, "tileSubtitle").color, Theme.textMuted)
            verify(child(fs, "tileSwitch").checked)
            compare(child(fs, "tileSwitch").Accessible.name, "Включить filesystem")
            compare(child(fs, "editServer").Accessible.name, "Редактировать filesystem")
            compare(child(fs, "editServer").tooltip, "Редактировать")
            compare(child(fs, "removeServer").tooltip, "Удалить")

            const gh = tileAt(list, 1)
            compare(gh.subtitle, "Не заполнена команда или URL")
            compare(gh.label, "HTTP")
            compare(child(gh, "tileLabel").tint, Theme.planAccent)
            compare(gh.border.color, Theme.dangerBorder)
            compare(child(gh, "tileSubtitle").color, Theme.danger)
            verify(!child(gh, "tileSwitch").checked)
            t.dialog.close()
        }

        function test_switch_and_remove_change_only_the_copies() {
            const t = openDialog([root.fsServer, root.blankServer])
            const list = child(t.dialog.contentItem, "serverList")
            const toggle = child(tileAt(list, 0), "tileSwitch")
            mouseClick(toggle)
            verify(!toggle.checked)
            compare(t.fixture.draft()[0].enabled, false)
            mouseClick(toggle)
            verify(toggle.checked)
            compare(t.fixture.draft()[0].enabled, true)

            child(tileAt(list, 1), "removeServer").clicked()
            compare(t.fixture.draft().length, 1)
            child(tileAt(list, 0), "removeServer").clicked()
            compare(t.fixture.draft().length, 0)
            verify(child(t.dialog.contentItem, "serversEmpty").visible)
            compare(t.fixture.homeServers().length, 0)

            // "Отмена": the home never saw any of it.
            child(t.dialog.footer, "cancelButton").clicked()
            tryCompare(t.dialog, "visible", false)
            compare(t.fixture.homeServers().length, 0)
        }

        function test_marketplace_tiles_and_switches() {
            const t = openDialog([], ["site-copy"])
            child(t.dialog.contentItem, "marketplaceTab").clicked()
            const list = child(t.dialog.contentItem, "marketplaceList")
            const copy = tileAt(list, 0)
            compare(copy.Accessible.name, "Модуль: Тексты")
            compare(copy.subtitle, "Тексты для сайта\nwrite_copy, rewrite")
            compare(child(copy, "tileLabel").tint, Theme.success)
            compare(copy.border.color, Theme.border)
            verify(!findChild(copy, "editServer"))
            const bare = tileAt(list, 1)
            compare(bare.title, "bare")
            compare(bare.subtitle, "Без адреса")
            compare(bare.border.color, Theme.dangerBorder)

            const toggle = child(copy, "tileSwitch")
            verify(toggle.checked)
            mouseClick(toggle)
            compare(t.fixture.draftEnabledIds(), [])
            mouseClick(toggle)
            compare(t.fixture.draftEnabledIds(), ["site-copy"])
            mouseClick(child(bare, "tileSwitch"))
            compare(t.fixture.draftEnabledIds(), ["bare", "site-copy"])

            const saved = createTemporaryObject(spyComponent, root, { target: t.fixture.settings, signalName: "saved" })
            child(t.dialog.footer, "saveButton").clicked()
            tryCompare(t.dialog, "visible", false)
            saved.wait(5000)
            compare(t.fixture.homeEnabledIds(), ["bare", "site-copy"])
        }

        // The editor opens filled from the server, keeps the hidden transport's
        // texts, checks before it closes, and replaces the server in place.
        function test_edit_keeps_id_place_and_hidden_fields() {
            const t = openDialog([root.fsServer, root.blankServer])
            const list = child(t.dialog.contentItem, "serverList")
            child(tileAt(list, 0), "editServer").clicked()
            const editor = openEditor(t.dialog)
            compare(editor.title, "MCP сервер")
            const content = editor.contentItem
            compare(child(content, "nameField").text, "filesystem")
            compare(child(content, "commandField").text, "npx")
            compare(child(content, "argsField").text, "-y\n@modelcontextprotocol/server-filesystem")
            // In the map's order (the fixture's maps sort their keys).
            compare(child(content, "envField").text, "DEBUG=1\nROOT=/work")
            verify(child(content, "commandField").visible)
            verify(!child(content, "urlField").visible)
            compare(child(content, "argsField").placeholderText, "-y\n@modelcontextprotocol/server-filesystem\nC:\\\\Projects")

            // The segments are radio buttons named by their labels.
            const choice = child(content, "transportChoice")
            const httpSegment = child(choice, "segment_1")
            compare(httpSegment.Accessible.name, "HTTP")
            compare(child(choice, "segment_0").Accessible.name, "Stdio")
            verify(child(choice, "segment_0").Accessible.checked)
            mouseClick(httpSegment)
            verify(httpSegment.Accessible.checked)
            verify(!child(content, "commandField").visible)
            const url = child(content, "urlField")
            const token = child(content, "tokenField")
            verify(url.visible && token.visible)
            compare(token.echoMode, TextInput.Password)
            compare(token.placeholderText, "Оставьте пустым, если сервер не требует токена")

            // A blank URL: the error shows and the editor stays.
            child(editor.footer, "doneButton").clicked()
            const error = child(content, "editorError")
            verify(error.visible)
            compare(error.message, "Укажите HTTP URL MCP сервера.")
            verify(url.hasError)
            verify(editor.opened)

            url.text = " http://127.0.0.1:3001/mcp "
            token.text = "tok"
            child(editor.footer, "doneButton").clicked()
            tryVerify(() => t.dialog.editorDialog === null, 5000, "the editor closes")
            const draft = t.fixture.draft()
            compare(draft.length, 2)
            compare(draft[0].id, "fs")
            compare(draft[0].transport, "http")
            compare(draft[0].url, "http://127.0.0.1:3001/mcp")
            // Typed under stdio, kept under HTTP.
            compare(draft[0].command, "npx")
            compare(draft[0].args, ["-y", "@modelcontextprotocol/server-filesystem"])
            compare(draft[0].bearer_token, "tok")
            compare(tileAt(list, 0).subtitle, "http://127.0.0.1:3001/mcp")
            compare(tileAt(list, 0).label, "HTTP")
            t.dialog.close()
        }

        function test_add_checks_the_name_and_appends() {
            const t = openDialog([root.fsServer])
            child(t.dialog.footer, "addServerButton").clicked()
            const editor = openEditor(t.dialog)
            const content = editor.contentItem
            compare(child(content, "nameField").text, "")
            verify(child(editor.header, "enabledSwitch").checked)
            verify(child(content, "commandField").visible)

            child(editor.footer, "doneButton").clicked()
            compare(child(content, "editorError").message, "Укажите имя MCP сервера.")
            child(content, "nameField").text = "echo"
            child(editor.footer, "doneButton").clicked()
            compare(child(content, "editorError").message, "Укажите команду запуска stdio MCP сервера.")
            child(content, "commandField").text = "node"
            child(content, "argsField").text = "server.js\n\n  --stdio "
            child(content, "envField").text = "A=1=2\n=x\n# C=1\n D = 4 "
            mouseClick(child(editor.header, "enabledSwitch"))
            child(editor.footer, "doneButton").clicked()
            tryVerify(() => t.dialog.editorDialog === null, 5000, "the editor closes")

            const draft = t.fixture.draft()
            compare(draft.length, 2)
            compare(draft[1].name, "echo")
            compare(draft[1].enabled, false)
            compare(draft[1].args, ["server.js", "--stdio"])
            compare(draft[1].env, { A: "1=2", D: "4" })
            verify(draft[1].id.length > 0 && draft[1].id !== "fs")

            // "Сохранить" hands the list to the home.
            const saved = createTemporaryObject(spyComponent, root, { target: t.fixture.settings, signalName: "saved" })
            child(t.dialog.footer, "saveButton").clicked()
            tryCompare(t.dialog, "visible", false)
            saved.wait(5000)
            const home = t.fixture.homeServers()
            compare(home.length, 2)
            compare(home[1].name, "echo")
        }

        function test_editor_cancel_and_close_button_change_nothing() {
            const t = openDialog([root.fsServer])
            const list = child(t.dialog.contentItem, "serverList")
            child(tileAt(list, 0), "editServer").clicked()
            let editor = openEditor(t.dialog)
            child(editor.contentItem, "nameField").text = "renamed"
            child(editor.footer, "cancelButton").clicked()
            tryVerify(() => t.dialog.editorDialog === null, 5000, "the editor closes")
            compare(t.fixture.settings.editor, null)
            compare(t.fixture.draft()[0].name, "filesystem")

            // Escape closes the editor alone.
            child(tileAt(list, 0), "editServer").clicked()
            editor = openEditor(t.dialog)
            keyClick(Qt.Key_Escape)
            tryVerify(() => t.dialog.editorDialog === null, 5000, "the editor closes")
            verify(t.dialog.opened)

            child(t.dialog.header, "closeButton").clicked()
            tryCompare(t.dialog, "visible", false)
            compare(t.fixture.homeServers().length, 0)
        }
    }
}
