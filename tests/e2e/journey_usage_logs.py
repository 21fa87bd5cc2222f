"""After a run, a person looks at what it cost and at what the program did:
"Аналитика" lists the task with the price the server charged, "Логи" shows
the line of that run, "Скопировать всё" puts the whole log on the clipboard
(pasted into the composer to read it back), and the bin empties the log.
Texts are typed in Latin
letters: xdotool drops Cyrillic ones. `ctx` comes from e2e_main.py."""

import os
import subprocess
import time

import e2e
from e2e import until

EMAIL = "usage.journey@example.ru"
PASSWORD = "Copper-Meadow-31!k"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")
LOG = os.path.join(ctx.appdata, "Orvane Desktop", "app.log")


def within(node, role, name):
    """A visible control of that role and name inside `node` (a dialog, say)."""
    for found in e2e.walk(node):
        try:
            if found.getRoleName() == role and found.name == name \
                    and found.getState().contains(e2e.pyatspi.STATE_VISIBLE):
                return found
        except Exception:
            continue
    return None


def press_node(node):
    if node is None:
        raise e2e.JourneyError(f"the control to press is not shown; shown: {app.describe()}")
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


def shown_containing(node, text):
    """A visible node inside `node` whose name or text contains `text`."""
    for found in e2e.walk(node):
        try:
            if not found.getState().contains(e2e.pyatspi.STATE_VISIBLE):
                continue
            if text in (found.name or ""):
                return found
            try:
                if text in found.queryText().getText(0, -1):
                    return found
            except NotImplementedError:
                pass
        except Exception:
            continue
    return None


def scrolled_to(node, text, app):
    """Scrolls the log's list down with the mouse wheel, as a reader would, until `text` shows."""
    lines = within(node, "list", "Строки лога")
    if lines is None:
        return shown_containing(node, text)
    extents = lines.queryComponent().getExtents(e2e.pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2),
                    str(extents.y + extents.height // 2)], check=True)
    for _ in range(200):
        found = shown_containing(node, text)
        if found:
            return found
        subprocess.run(["xdotool", "click", "--repeat", "3", "5"], check=True)
        time.sleep(0.05)
    return None


def rubles(hundredths):
    return f"{hundredths // 100},{hundredths % 100:02d} ₽"


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.press("push button", "Выбрать папку")
app.type_into(app.wait("text", "Папка на компьютере"), FOLDER)
app.press("push button", "Подключить")
app.wait("list item", "Проект shop-front")

# One run: the chat's first turn starts by itself and is paid for.
app.create_chat("Usage target")
until(lambda: any((n.name or "").startswith("Orvane: ") for n in app.find_all("list item")), "the first answer", 90,
      app)
app.wait_gone("push button", "Стоп", 60)
task_id = next(t["id"] for t in ctx.admin("list", "tasks", "--email", EMAIL) if t["title"] == "Usage target")


def finished_runs():
    runs = [run for run in ctx.admin("list", "runs", "--email", EMAIL) if run["task_id"] == task_id]
    return runs if runs and all(run["status"] == "completed" for run in runs) else None


runs = until(finished_runs, "the run's completion", 30, app)
cost = sum(run["cost_rub"] for run in runs)
if cost <= 0:
    raise e2e.JourneyError(f"the run was not charged: {runs}")

# "Аналитика": the task's row with the price the server charged.
app.press("push button", "Аналитика")
usage = app.wait("dialog", "Расходы по задачам", 10)
row = f"Usage target, shop-front, {rubles(cost)}"
until(lambda: within(usage, "list item", row), f"the row {row!r}", 20, app)
until(lambda: within(usage, "label", "Задачи (1)"), "the count line", 10, app)
press_node(within(usage, "push button", "Закрыть"))
app.wait_gone("dialog", "Расходы по задачам", 10)

# "Логи": the line of that run, then the bin empties the log.
run_line = f"engine for run {runs[0]['id']} exited with"
app.press("push button", "Профиль")
app.press("menu item", "Логи")
logs = app.wait("dialog", "Логи приложения", 10)
until(lambda: scrolled_to(logs, run_line, app), "the run's log line", 60, app)
if not shown_containing(logs, os.path.join("Orvane Desktop", "app.log")):
    raise e2e.JourneyError(f"the log path is not shown; shown: {app.describe()}")
press_node(within(logs, "push button", "Скопировать всё"))
with open(LOG, encoding="utf-8") as log:
    first_line = log.readline().rstrip("\n")
press_node(within(logs, "push button", "Очистить логи"))
# The panel and the file lose the run's line; newer lines start the file anew.
until(lambda: not shown_containing(logs, run_line), "the emptied panel", 10, app)
with open(LOG, "rb") as log:
    content = log.read()
if run_line.encode() in content or (content and not content.startswith(b"[")):
    raise e2e.JourneyError(f"the log was not emptied: {content[:200]!r}")
press_node(within(logs, "push button", "Закрыть"))
app.wait_gone("dialog", "Логи приложения", 10)

# The copied log, pasted where a person would put it: all of it, from its
# first line to the run's line, not only the block on screen.
composer = app.wait("text", "Сообщение", 10)
extents = composer.queryComponent().getExtents(e2e.pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2), str(extents.y + extents.height // 2),
                "click", "1"], check=True)
e2e.key("ctrl+v")
until(lambda: run_line in app.text_of(composer), "the pasted log", 10, app)
pasted = app.text_of(composer)
if not pasted.startswith(first_line):
    raise e2e.JourneyError(f"the copied log does not start with its first line: {pasted[:200]!r}")
e2e.key("ctrl+a")
e2e.key("BackSpace")
