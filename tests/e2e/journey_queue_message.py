"""A person sends the next message while the agent still works: it waits
below the conversation as "В очереди", one of two is taken out again with
"Убрать", and the one left goes as the next run once the first has ended.
Texts are typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes
from e2e_main.py."""

import os

import pyatspi

import e2e

EMAIL = "queue.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "shop-queue")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")

QUEUED = "Then count the files"
DROPPED = "Never mind this one"


def inside(node, role, name):
    """The visible control of `role` and `name` within `node`."""
    for child in e2e.walk(node):
        try:
            if (child.getRoleName() == role and child.name == name
                    and child.getState().contains(pyatspi.STATE_VISIBLE)):
                return child
        except Exception:
            continue
    raise e2e.JourneyError(f"no {role} {name!r} in {node.name!r}")


def send(app, text):
    app.type_into(app.wait("text", "Сообщение"), text)
    e2e.key("ctrl+Return")


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-queue")

# The proxy answers this conversation slowly: the first turn is still under
# way while the person writes on.
app.create_chat("Look around the folder [fail:slow]")
app.wait("push button", "Стоп", 30)
send(app, QUEUED)
send(app, DROPPED)
queued = app.wait(None, "В очереди: " + QUEUED, 10)
dropped = app.wait(None, "В очереди: " + DROPPED, 10)
if app.find_all("list item", "Вы: " + QUEUED):
    raise e2e.JourneyError(f"{QUEUED!r} went before the run ended; shown: {app.describe()}")
inside(queued, "push button", "Изменить")
action = inside(dropped, "push button", "Убрать").queryAction()
action.doAction(0)
app.wait_gone(None, "В очереди: " + DROPPED, 10)

# The first run ends; the waiting message goes as the next run and leaves the queue.
app.wait("list item", "Вы: " + QUEUED, 120)
app.wait_gone(None, "В очереди: " + QUEUED, 10)
app.wait_gone("push button", "Стоп", 120)
answers = [node for node in app.find_all("list item") if (node.name or "").startswith("Orvane: ")]
if len(answers) < 2:
    raise e2e.JourneyError(f"the queued message got no answer; shown: {app.describe()}")
if app.find_all("list item", "Вы: " + DROPPED):
    raise e2e.JourneyError(f"{DROPPED!r} was sent after it was taken out; shown: {app.describe()}")
