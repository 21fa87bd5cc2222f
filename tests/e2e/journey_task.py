"""A person opens a chat task and works with the agent: the first turn starts
by itself and shows its progress while it runs, the answer arrives as a
reply, a second message goes with Ctrl+Enter, a slow run is stopped, and the
balance has gone down. Texts are typed in Latin letters: xdotool drops
Cyrillic ones. `ctx` comes from e2e_main.py."""

import os
import time

import pyatspi

import e2e

EMAIL = "task.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Магазин у дома\nКорзина, оплата и доставка.\n")


def wait_for_node(app, role, test, what, seconds=90):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for node in app.find_all(role):
            if test(node.name or ""):
                return node
        time.sleep(0.2)
    raise e2e.JourneyError(f"no {role} {what} appeared; shown: {app.describe()}")


STARTING_BALANCE = 1000.00  # the devserver's gift to a new account, in rubles


app = ctx.start_app()

app.register(EMAIL, PASSWORD)

app.link_folder(FOLDER, "shop-front")

# A new chat task opens and its first turn starts by itself: the progress
# shows while it runs, then the answer arrives as a reply.
# The proxy answers this conversation slowly, so its progress can be watched.
app.create_chat("What is in the folder? [fail:slow]")
wait_for_node(app, "list", lambda name: name.startswith("Ход запуска"), "with the run's progress", 30)
wait_for_node(app, "list item", lambda name: name.startswith("Orvane: ") and "README" in name, "with the answer")
app.wait_gone("push button", "Стоп", 30)

# A second message, sent with Ctrl+Enter, gets its own answer.
app.type_into(app.wait("text", "Сообщение"), "How many files are there?")
e2e.key("ctrl+Return")
app.wait("list item", "Вы: How many files are there?", 30)
app.wait_gone("push button", "Стоп", 90)
answers = [node for node in app.find_all("list item") if (node.name or "").startswith("Orvane: ")]
if len(answers) < 2:
    raise e2e.JourneyError(f"the second answer is missing; shown: {app.describe()}")

# A slow run is stopped with "Стоп"; the composer takes messages again: what
# is typed shows in it, and it can be sent.
app.type_into(app.wait("text", "Сообщение"), "Think it over [fail:slow]")
app.press("push button", "Отправить")
app.wait("list item", "Вы: Think it over [fail:slow]", 30)
app.press("push button", "Стоп")
app.wait_gone("push button", "Стоп", 30)
composer = app.wait("text", "Сообщение")
app.type_into(composer, "One more thing")
deadline = time.monotonic() + 10
while app.text_of(composer) != "One more thing":
    if time.monotonic() > deadline:
        raise e2e.JourneyError(f"the composer holds {app.text_of(composer)!r} after typing 'One more thing'")
    time.sleep(0.1)
for node in (composer, app.wait("push button", "Отправить")):
    if not node.getState().contains(pyatspi.STATE_ENABLED):
        raise e2e.JourneyError(f"{node.getRoleName()} {node.name!r} is disabled after the stop")

# The runs were paid for: the balance went down by what the server charged.
deadline = time.monotonic() + 30
while True:
    charged = sum(run["cost_rub"] for run in ctx.admin("list", "runs", "--email", EMAIL)) / 100
    now = app.balance()
    if charged > 0 and now is not None and abs(now - (STARTING_BALANCE - charged)) < 0.005:
        break
    if time.monotonic() > deadline:
        raise e2e.JourneyError(f"the balance shows {now}, the server charged {charged} of {STARTING_BALANCE}")
    time.sleep(0.5)
