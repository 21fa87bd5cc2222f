"""MCP servers in the real window. From the profile menu the settings open
with no server yet; a stdio server is added through the editor (a check
stops it while the command is missing), its tile shows the command line, its
switch goes off and on, and "Сохранить" keeps it: the dialog opened again
shows it, and switched off and saved it stays off. Switched on again, the
next run's engine starts it (the protocol's reference server) and calls its
tool for the scripted model: the call and its output show in the transcript.
Texts are typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes
from e2e_main.py."""

import json
import os

import e2e
from e2e import until

EMAIL = "mcp.journey@example.ru"
PASSWORD = "Quartz-Meadow-73!k"
FOLDER = os.path.join(ctx.appdata, "mcp-project")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# MCP\n")
SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "mcp-peers", "node_modules",
                             "@modelcontextprotocol", "server-everything", "dist", "index.js")
SERVER_SCRIPT = os.path.normpath(SERVER_SCRIPT)
if not os.path.isfile(SERVER_SCRIPT):
    raise e2e.JourneyError(f"the MCP reference server is not installed ({SERVER_SCRIPT}); ./dev test installs it")
STATE = os.path.join(ctx.appdata, "Orvane Desktop", "state.json")


def within(node, role, name):
    """A visible control of that role and name inside `node` (a dialog, say)."""
    for found in e2e.walk(node):
        try:
            if (role is None or found.getRoleName() == role) and found.name == name \
                    and found.getState().contains(e2e.pyatspi.STATE_VISIBLE):
                return found
        except Exception:
            continue
    raise e2e.JourneyError(f"no {role or 'control'} {name!r} in {node.name!r}")


def press_node(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


def checked(node):
    return node.getState().contains(e2e.pyatspi.STATE_CHECKED)


def open_settings(app):
    app.press("push button", "Профиль")
    app.press("menu item", "MCP серверы")
    return app.wait("dialog", "MCP серверы", 30)


def saved_servers():
    with open(STATE, encoding="utf-8") as f:
        return json.load(f).get("mcp_servers", [])


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.wait("push button", "Выбрать папку", 30)

# No server yet: the empty panel says so.
dialog = open_settings(app)
until(lambda: any((n.name or "").startswith("MCP серверы не настроены") for n in app.find_all("label")),
      "the empty servers panel", 10, app)

# The editor checks before it closes: a name without a command stays open.
press_node(within(dialog, "push button", "Добавить сервер"))
editor = app.wait("dialog", "MCP сервер", 10)
app.type_into(within(editor, "text", "Имя в Codex"), "echo")
press_node(within(editor, "push button", "Готово"))
until(lambda: app.find_all(None, "Укажите команду запуска stdio MCP сервера."), "the missing command's error", 10, app)
app.type_into(within(editor, "text", "Команда"), "node")
app.type_into(within(editor, "text", "Аргументы"), SERVER_SCRIPT)
press_node(within(editor, "push button", "Готово"))
app.wait_gone("dialog", "MCP сервер", 10)

# Its tile: the command line under the name, switched on.
tile = app.wait("list item", "Сервер: echo", 10)
if tile.description != f"node {SERVER_SCRIPT}":
    raise e2e.JourneyError(f"the tile reads {tile.description!r}")
switch = within(dialog, None, "Включить echo")
if not checked(switch):
    raise e2e.JourneyError("a new server starts switched off")
press_node(switch)
until(lambda: not checked(within(dialog, None, "Включить echo")), "the switch going off", 10, app)
press_node(within(dialog, None, "Включить echo"))
until(lambda: checked(within(dialog, None, "Включить echo")), "the switch going on", 10, app)
press_node(within(dialog, "push button", "Сохранить"))
app.wait_gone("dialog", "MCP серверы", 10)

servers = until(saved_servers, "the saved server", 10, app)
if [(s["name"], s["command"], s["args"], s["enabled"]) for s in servers] != [("echo", "node", [SERVER_SCRIPT], True)]:
    raise e2e.JourneyError(f"state.json holds {servers!r}")

# Opened again: the server is there, on; switched off and saved it stays off.
dialog = open_settings(app)
app.wait("list item", "Сервер: echo", 10)
if not checked(within(dialog, None, "Включить echo")):
    raise e2e.JourneyError("the saved server shows switched off")
press_node(within(dialog, None, "Включить echo"))
until(lambda: not checked(within(dialog, None, "Включить echo")), "the switch going off", 10, app)
press_node(within(dialog, "push button", "Сохранить"))
app.wait_gone("dialog", "MCP серверы", 10)
until(lambda: saved_servers() and not saved_servers()[0]["enabled"], "the server saved switched off", 10, app)
dialog = open_settings(app)
app.wait("list item", "Сервер: echo", 10)
if checked(within(dialog, None, "Включить echo")):
    raise e2e.JourneyError("the server switched off shows on again")

# "Отмена" keeps the saved state: switched on here, it stays off in the file.
press_node(within(dialog, None, "Включить echo"))
until(lambda: checked(within(dialog, None, "Включить echo")), "the switch going on", 10, app)
press_node(within(dialog, "push button", "Отмена"))
app.wait_gone("dialog", "MCP серверы", 10)
if saved_servers()[0]["enabled"]:
    raise e2e.JourneyError("\"Отмена\" saved the switch")

# Switched on and saved, the server is started by the next run's engine,
# which calls its tool when the scripted model asks for it.
dialog = open_settings(app)
app.wait("list item", "Сервер: echo", 10)
press_node(within(dialog, None, "Включить echo"))
until(lambda: checked(within(dialog, None, "Включить echo")), "the switch going on", 10, app)
press_node(within(dialog, "push button", "Сохранить"))
app.wait_gone("dialog", "MCP серверы", 10)
until(lambda: saved_servers() and saved_servers()[0]["enabled"], "the server saved switched on", 10, app)

app.link_folder(FOLDER, "mcp-project")
# The second tool runs for 20 s: meanwhile the run's transcript shows the
# first call and its output (a chat shows its transcript while it runs).
app.create_chat('Echo it [tool:echo {"message": "mcp-hello"}] '
                '[tool:trigger-long-running-operation {"duration": 20, "steps": 4}]')


def named(test):
    return [node for node in app.find_all() if test(node.name or "")]


def opened_and_named(text):
    # Folded groups open on the way; a group built later opens at the next look.
    for group in [node for node in app.find_all("push button") if node.description == "Развернуть"]:
        press_node(group)
    return named(lambda name: text in name)


until(lambda: named(lambda name: name.startswith("Ход запуска")), "the run's progress", 60, app)
until(lambda: opened_and_named("echo (echo)"), "the tool call in the transcript", 60, app)
until(lambda: opened_and_named("Вывод: Echo: mcp-hello"), "the tool's output in the transcript", 30, app)
until(lambda: named(lambda name: name.startswith("Orvane: ") and "mcp-hello" in name), "the answer with the tool's output",
      120, app)
app.wait_gone("push button", "Стоп", 30)
