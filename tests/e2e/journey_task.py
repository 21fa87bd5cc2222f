"""A person opens a chat task and works with the agent: the first turn starts
by itself and shows its progress while it runs, the answer arrives as a
reply, a second message goes with Ctrl+Enter, a slow run is stopped, and the
balance has gone down. `ctx` comes from e2e_main.py."""

import os
import time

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


def balance(app):
    return wait_for_node(app, "label", lambda name: name.endswith("₽"), "with the balance", 30).name


app = ctx.start_app()

app.press("page tab", "Регистрация")
app.type_into(app.wait("text", "Email"), EMAIL)
app.type_into(app.wait("password text"), PASSWORD)
app.press("push button", "Создать аккаунт")

app.press("push button", "Выбрать папку")
app.type_into(app.wait("text", "Папка на компьютере"), FOLDER)
app.press("push button", "Подключить")
app.wait("list item", "Проект shop-front")
before = balance(app)

# A new chat task opens and its first turn starts by itself: the progress
# shows while it runs, then the answer arrives as a reply.
app.press("push button", "Создать чат")
app.type_into(app.wait("text", "Название чата"), "Что лежит в папке?")
app.press("push button", "Создать")
app.wait("heading", "Что лежит в папке?")
wait_for_node(app, "list", lambda name: name.startswith("Ход запуска"), "with the run's progress", 30)
wait_for_node(app, "list item", lambda name: name.startswith("Orvane: ") and "Магазин у дома" in name, "with the answer")
app.wait_gone("push button", "Стоп", 30)

# A second message, sent with Ctrl+Enter, gets its own answer.
app.type_into(app.wait("text", "Сообщение"), "Сколько там файлов?")
e2e.key("ctrl+Return")
app.wait("list item", "Вы: Сколько там файлов?", 30)
app.wait_gone("push button", "Стоп", 90)
answers = [node for node in app.find_all("list item") if (node.name or "").startswith("Orvane: ")]
if len(answers) < 2:
    raise e2e.JourneyError(f"the second answer is missing; shown: {app.describe()}")

# A slow run is stopped with "Стоп"; the composer takes messages again.
app.type_into(app.wait("text", "Сообщение"), "Подумай подольше [fail:slow]")
app.press("push button", "Отправить")
app.press("push button", "Стоп")
app.wait_gone("push button", "Стоп", 30)
app.type_into(app.wait("text", "Сообщение"), "Ещё")

# The runs were paid for.
deadline = time.monotonic() + 30
while balance(app) == before:
    if time.monotonic() > deadline:
        raise e2e.JourneyError(f"the balance stayed at {before}")
    time.sleep(0.5)
