"""Work that starts without a click on a task screen. A run queued on the
backend (from another device, say) is claimed by the open window within
seconds: the task works, its answer arrives and the run is paid for. A
staged task's plan is scheduled for development a minute ahead: the run
starts by itself on time and the schedules list shows when it last ran.
Texts are typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes
from e2e_main.py."""

import datetime
import os
import time

import e2e
from e2e import until

EMAIL = "queue.journey@example.ru"
PASSWORD = "Cobalt-Harbor-58!z"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")

STARTING_BALANCE = 1000.00  # the devserver's gift to a new account, in rubles


def within(node, role, name):
    """A visible control of that role and name inside `node` (a dialog, say)."""
    for found in e2e.walk(node):
        try:
            if found.getRoleName() == role and found.name == name \
                    and found.getState().contains(e2e.pyatspi.STATE_VISIBLE):
                return found
        except Exception:
            continue
    raise e2e.JourneyError(f"no {role} {name!r} in {node.name!r}")


def press_node(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


def runs_of(task_id):
    return [run for run in ctx.admin("list", "runs", "--email", EMAIL) if run["task_id"] == task_id]


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-front")
project_id = next(p["id"] for p in ctx.admin("list", "projects", "--email", EMAIL) if p["deleted_at"] is None)

# (a) A chat task has had its first turn; back in the project, a run queued
# for it on the backend is claimed and run by this window.
app.create_chat("Queue target")
until(lambda: any((n.name or "").startswith("Orvane: ") for n in app.find_all("list item")),
      "the first answer", 90, app)
app.wait_gone("push button", "Стоп", 60)
task_id = next(t["id"] for t in ctx.admin("list", "tasks", "--email", EMAIL) if t["title"] == "Queue target")
until(lambda: all(run["status"] == "completed" for run in runs_of(task_id)), "the first turn's completion", 30, app)
app.press("push button", "Назад к проекту")
app.wait("push button", "Задача: Queue target")

queued = ctx.admin("enqueue-run", "--email", EMAIL, "--project", project_id, "--task", task_id, "--mode", "chat",
                   "--prompt", 'create file queued.txt with content "from the queue"')


def queued_status():
    return next((run["status"] for run in runs_of(task_id) if run["id"] == queued["id"]), None)


def running_or_done():
    shown = app.find_all("push button", "Задача: Queue target")
    if shown and shown[0].description == "AI работает":
        return "running"
    return "done" if queued_status() == "completed" else None


# The queue is polled every 3 seconds: the task works (or is done) within a few.
until(running_or_done, "the queued run's start", 20, app)
until(lambda: queued_status() == "completed", "the queued run's completion", 60, app)
with open(os.path.join(FOLDER, "queued.txt")) as written:
    if written.read().strip() != "from the queue":
        raise e2e.JourneyError("the queued run wrote something else into queued.txt")
app.press("push button", "Задача: Queue target")
app.wait("heading", "Queue target")
until(lambda: any((n.name or "").startswith("Orvane: ") and "queued.txt" in n.name for n in app.find_all("list item")),
      "the queued run's answer", 30, app)


def balance_matches():
    charged = sum(run["cost_rub"] for run in ctx.admin("list", "runs", "--email", EMAIL)) / 100
    now = app.balance()
    return charged > 0 and now is not None and abs(now - (STARTING_BALANCE - charged)) < 0.005


# The run was paid for: the balance went down by what the server charged.
until(balance_matches, "the balance after the queued run", 30, app)
app.press("push button", "Назад к проекту")

# (b) A staged task in planning: its plan is scheduled a minute ahead.
staged = ctx.admin("create-staged-task", "--email", EMAIL, "--project", project_id, "--title", "Payment form",
                   "--status", "planning", "--step", "Card form|Fields and checks|1000",
                   "--step", "Gateway|Create the payment|1500")
# Choosing the project again reloads its tasks.
app.press("list item", "Проект shop-front")
app.press("push button", "Задача: Payment form")
app.wait("heading", "Payment form")
until(lambda: any((n.name or "").startswith("Шаг 2: Gateway") for n in app.find_all("list item")),
      "the plan's steps", 30, app)
app.wait("push button", "Запустить разработку", 30)
app.press("push button", "Запланировать")
dialog = app.wait("dialog", "Запланировать разработку", 10)

# A minute ahead, on a whole minute: between one and two minutes from now.
now = datetime.datetime.now()
at = (now + datetime.timedelta(seconds=60)).replace(second=0, microsecond=0) + datetime.timedelta(minutes=1)
app.type_into(within(dialog, "text", "Дата"), at.strftime("%d.%m.%Y"))
app.type_into(within(dialog, "text", "Время"), at.strftime("%H:%M"))
press_node(within(dialog, "push button", "Запланировать"))
app.wait_gone("dialog", "Запланировать разработку", 10)


def development_run():
    return next((run for run in runs_of(staged["id"]) if run["task_run_mode"] == "development"), None)


if development_run():
    raise e2e.JourneyError("the development run started before its time")
# The schedules are checked every 15 seconds.
due = (at - datetime.datetime.now()).total_seconds()
until(development_run, "the scheduled run's start", max(0, due) + 60, app)
# A schedule is due from a second before its time.
if time.time() < at.timestamp() - 1:
    raise e2e.JourneyError(f"the scheduled run started before {at:%H:%M}")
until(lambda: (development_run() or {}).get("status") in ("completed", "failed"), "the scheduled run's end", 60, app)

app.press("push button", "Профиль")
app.press("menu item", "Расписание")
app.wait("dialog", "Расписание", 10)
app.wait("list item", "Расписание: Разработка: Payment form", 10)
last = until(lambda: [n for n in app.find_all("label") if (n.name or "").startswith("Последний запуск: ")],
             "the schedule's last-run time", 30, app)
shown_time = last[0].name[len("Последний запуск: "):]
ran_at = datetime.datetime.strptime(shown_time, "%d.%m.%Y %H:%M")
if abs((ran_at - at).total_seconds()) > 180:
    raise e2e.JourneyError(f"the last run shows {shown_time}, scheduled for {at:%d.%m.%Y %H:%M}")
app.press("push button", "Закрыть")
app.wait_gone("dialog", "Расписание", 10)
