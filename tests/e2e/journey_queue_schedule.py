"""Work that starts without a click on a task screen. A run queued on the
backend (from another device, say) is claimed by the open window within
seconds: the task works, its answer arrives and the run is paid for. A
staged task's plan is scheduled for development a few minutes ahead: the
run starts by itself once its time has come and the schedules list shows
when it last ran; a schedule for tomorrow stays put. The window's schedule
clock runs ahead of the wall clock (the harness's ORVANE_TEST_CLOCK_OFFSET_MS,
with a short poll), so that time comes at once instead of after a real wait;
the schedule dialog keeps the wall clock, as a person reads it. Texts are
typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes from
e2e_main.py."""

import datetime
import os

import e2e
from e2e import until

EMAIL = "queue.journey@example.ru"
PASSWORD = "Cobalt-Harbor-58!z"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")

STARTING_BALANCE = 1000.00  # the devserver's gift to a new account, in rubles

# How far the window's schedule clock runs ahead of the wall clock, and how
# often it looks for due schedules.
SCHEDULE_CLOCK_AHEAD = datetime.timedelta(minutes=4)
ctx.env["ORVANE_TEST_CLOCK_OFFSET_MS"] = str(int(SCHEDULE_CLOCK_AHEAD.total_seconds() * 1000))
ctx.env["ORVANE_TEST_SCHEDULE_POLL_MS"] = "1000"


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

# (b) A staged task in planning: its plan is scheduled a few minutes ahead.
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


def schedule_at(at):
    app.press("push button", "Запланировать")
    dialog = app.wait("dialog", "Запланировать разработку", 10)
    app.type_into(within(dialog, "text", "Дата"), at.strftime("%d.%m.%Y"))
    app.type_into(within(dialog, "text", "Время"), at.strftime("%H:%M"))
    press_node(within(dialog, "push button", "Запланировать"))
    app.wait_gone("dialog", "Запланировать разработку", 10)


def development_runs():
    return [run for run in runs_of(staged["id"]) if run["task_run_mode"] == "development"]


# Tomorrow's schedule first: were it taken as due, it would start at once,
# before the second one exists.
schedule_at((datetime.datetime.now() + datetime.timedelta(days=1)).replace(second=0, microsecond=0))
# Two to three minutes ahead on the wall clock, on a whole minute: in the
# past for the window's schedule clock, so due at its next poll.
at = (datetime.datetime.now() + datetime.timedelta(minutes=3)).replace(second=0, microsecond=0)
if at - datetime.datetime.now() >= SCHEDULE_CLOCK_AHEAD:
    raise e2e.JourneyError("the schedule's time is not behind the window's schedule clock")
scheduled_wall = datetime.datetime.now()
schedule_at(at)

until(development_runs, "the scheduled run's start", 30, app)
until(lambda: development_runs()[0]["status"] in ("completed", "failed"), "the scheduled run's end", 60, app)

app.press("push button", "Профиль")
app.press("menu item", "Расписание")
app.wait("dialog", "Расписание", 10)
app.wait("list item", "Расписание: Разработка: Payment form", 10)
last = until(lambda: [n for n in app.find_all("label") if (n.name or "").startswith("Последний запуск: ")],
             "the schedule's last-run time", 30, app)
# The last run is told in the window's schedule clock, to the minute: from
# the scheduling on, and not later than now.
shown_time = last[0].name[len("Последний запуск: "):]
ran_at = datetime.datetime.strptime(shown_time, "%d.%m.%Y %H:%M")
earliest = (scheduled_wall + SCHEDULE_CLOCK_AHEAD).replace(second=0, microsecond=0)
latest = datetime.datetime.now() + SCHEDULE_CLOCK_AHEAD
if not earliest <= ran_at <= latest:
    raise e2e.JourneyError(f"the last run shows {shown_time}, expected between {earliest:%H:%M} and {latest:%H:%M}")
# Tomorrow's schedule has not run.
if len(last) != 1 or not any(n.name == "Ещё не запускалось" for n in app.find_all("label")):
    raise e2e.JourneyError(f"tomorrow's schedule ran too: {[n.name for n in last]}")
if len(development_runs()) != 1:
    raise e2e.JourneyError(f"{len(development_runs())} development runs, one was due")
app.press("push button", "Закрыть")
app.wait_gone("dialog", "Расписание", 10)
