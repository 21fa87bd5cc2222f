"""A person who works with the keyboard: Ctrl+N opens the new-chat dialog in
the project, a run is stopped with Ctrl+., Ctrl+N from the task opens the
dialog again and Esc closes it, F1 lists the shortcuts and Esc closes the
list. Texts are typed in Latin letters: xdotool drops Cyrillic ones. `ctx`
comes from e2e_main.py."""

# devserver: --proxy-slow-ms 600000
# A slow turn waits ten minutes: the run ends only because it is stopped.

import os

import e2e

EMAIL = "keys.journey@example.ru"
PASSWORD = "Maple-Shore-31!k"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)

app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-front")

# Ctrl+N in the project's task list: the new-chat dialog, with the title
# field focused, so the title is typed straight away.
app.type_into(app.wait("text", "Найти задачу, статус или описание"), "")
e2e.key("ctrl+n")
app.wait("dialog", "Новый чат")
app.type_into(app.wait("text", "Название чата"), "Keys journey [fail:slow]")
e2e.key("Return")
app.wait("heading", "Keys journey [fail:slow]")

# The first turn runs slowly; Ctrl+. stops it as "Стоп" would, and the
# backend hears that it was canceled.
def runs():
    return ctx.admin("list", "runs", "--email", EMAIL)


app.wait("push button", "Стоп", 30)
e2e.until(lambda: [run for run in runs() if run["status"] == "running"], "the run on the backend", 60, app)
e2e.key("ctrl+period")
app.wait_gone("push button", "Стоп", 30)
e2e.until(lambda: runs() and all(run["status"] == "canceled" for run in runs()), "the stopped run's end", 60, app)

# Ctrl+N from the task: the project's dialog again; Esc closes it.
e2e.key("ctrl+n")
app.wait("dialog", "Новый чат")
e2e.key("Escape")
app.wait_gone("dialog", "Новый чат")
app.wait("push button", "Создать чат")

# F1 lists the shortcuts; Esc closes the list.
e2e.key("F1")
app.wait("dialog", "Горячие клавиши")
for row in ("Новый чат в текущем проекте: Ctrl+N", "Остановить запуск: Ctrl+.", "Горячие клавиши: F1"):
    app.wait("label", row, 10)
e2e.key("Escape")
app.wait_gone("dialog", "Горячие клавиши")
