"""A person copies the error of a failed run: the model proxy refuses the
chat's first turn, and once the task is in development its screen shows that
run's transcript with the error line. A click into the line and Ctrl+A,
Ctrl+C put the whole line on the clipboard, and a drag across its first words
copies just those. Each copy is pasted into the composer to read it back.
Texts are typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes
from e2e_main.py."""

import os
import subprocess

import pyatspi

import e2e
from e2e import until

EMAIL = "copy.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "shop-copy")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")

# What the clipboard holds before each copy, so a copy that does nothing
# shows as this text instead of as an empty paste.
EARLIER = "nothing copied yet"


def transcript(app):
    lists = [node for node in app.find_all("list") if (node.name or "").startswith("Ход запуска")]
    return lists[0] if lists else None


def error_line(app):
    """The transcript's error line, or None while there is none."""
    found = transcript(app)
    if found is None:
        return None
    for node in e2e.walk(found):
        try:
            if (node.getRoleName() == "label" and "ошибк" in (node.name or "")
                    and node.getState().contains(pyatspi.STATE_VISIBLE)):
                return node
        except Exception:
            continue
    return None


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def centre(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def settled(app, node):
    """Waits until `node` stays put between two looks (the list may still scroll), and gives its extents."""
    last = [None]

    def still():
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        now = (extents.x, extents.y, extents.width, extents.height)
        same, last[0] = now == last[0], now
        return extents if same else None

    return until(still, "the error line to stay in place", 10, app)


def put_on_clipboard(app, composer, text):
    """Copies `text` from the composer and leaves the composer empty."""
    app.type_into(composer, text)
    until(lambda: app.text_of(composer) == text, f"{text!r} in the composer", 10, app)
    e2e.key("ctrl+a")
    e2e.key("ctrl+c")
    e2e.key("BackSpace")
    until(lambda: app.text_of(composer) == "", "an empty composer", 10, app)


def pasted(app, composer):
    """Pastes the clipboard into the empty composer and gives what it then holds."""
    click(*centre(composer))
    e2e.key("ctrl+v")
    text = until(lambda: app.text_of(composer), "the paste", 10, app)
    e2e.key("ctrl+a")
    e2e.key("BackSpace")
    until(lambda: app.text_of(composer) == "", "an empty composer", 10, app)
    return text


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-copy")

# The proxy refuses every request of this conversation: the first turn fails.
TITLE = "Break the build [fail:429]"
app.create_chat(TITLE)
task_id = next(t["id"] for t in ctx.admin("list", "tasks", "--email", EMAIL) if t["title"] == TITLE)
until(lambda: [r for r in ctx.admin("list", "runs", "--email", EMAIL) if r["task_id"] == task_id
               and r["status"] == "failed"], "the failed run", 90, app)
app.wait_gone("push button", "Стоп", 60)

# A task in development shows its last run's transcript, the error line of
# the failed run among it.
ctx.admin("set-task-status", "--task", task_id, "--status", "development")
app.press("push button", "Назад к проекту")
app.press("push button", "Задача: " + TITLE)
line = until(lambda: error_line(app), "an error line in the transcript", 30, app)
text = line.name
composer = app.wait("text", "Сообщение", 10)

# A click into the line and Ctrl+A select all of it; Ctrl+C copies it.
put_on_clipboard(app, composer, EARLIER)
extents = settled(app, line)
click(extents.x + extents.width // 2, extents.y + extents.height // 2)
e2e.key("ctrl+a")
e2e.key("ctrl+c")
got = pasted(app, composer)
if got != text:
    raise e2e.JourneyError(f"the error line {text!r} was copied as {got!r}")

# A drag across the first words of the line copies just those.
put_on_clipboard(app, composer, EARLIER)
extents = settled(app, line)
y = extents.y + min(10, extents.height // 2)
start_x = extents.x + 26 + 1  # past the leading icon (18) and its gap (8)
end_x = start_x + 80  # a few words in, short of its end
subprocess.run(["xdotool", "mousemove", str(start_x), str(y), "mousedown", "1"], check=True)
for x in range(start_x, end_x + 1, max(1, (end_x - start_x) // 8)):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
subprocess.run(["xdotool", "mousemove", str(end_x), str(y), "mouseup", "1"], check=True)
e2e.key("ctrl+c")
got = pasted(app, composer)
if got == EARLIER or not got or not text.startswith(got) or len(got) >= len(text):
    raise e2e.JourneyError(f"a drag across the start of {text!r} copied {got!r}")
