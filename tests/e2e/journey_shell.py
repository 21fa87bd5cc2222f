"""A new person registers, links a folder, creates a chat task, finds it first
in the list and by search, deletes it, signs out from the profile menu, signs
in again and finds the project. `ctx` comes from e2e_main.py."""

import os
import subprocess

import pyatspi

import e2e

EMAIL = "shell.journey@example.ru"
PASSWORD = "Quartz-River-42!x"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)

app = ctx.start_app()

# Register: a new account is signed in at once.
app.register(EMAIL, PASSWORD)

# The empty workspace invites a first folder.
app.press("push button", "Выбрать папку")
app.wait("dialog", "Локальный проект")
app.type_into(app.wait("text", "Папка на компьютере"), FOLDER + "-missing")
app.press("push button", "Подключить")
alert = app.wait("alert", "Укажите существующую папку проекта.")
app.type_into(app.wait("text", "Папка на компьютере"), FOLDER)
app.press("push button", "Подключить")
app.wait_gone("dialog", "Локальный проект")
app.wait("list item", "Проект shop-front")

# A chat task: created, opened, and first in the list on the way back. A
# stray click beside the dialog leaves it open with the title typed.
app.wait("label", "Создайте первую задачу")
app.press("push button", "Создать чат")
title = app.wait("text", "Название чата")
app.type_into(title, "Fix the cart checkout")
card = app.wait("dialog", "Новый чат").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(card.x - 40), str(card.y + card.height // 2), "click", "1"], check=True)
app.wait("dialog", "Новый чат")
if app.text_of(title) != "Fix the cart checkout":
    raise e2e.JourneyError(f"the title holds {app.text_of(title)!r} after a click outside the dialog")
app.press("push button", "Создать")
app.wait("heading", "Fix the cart checkout")
app.press("push button", "Назад к проекту")
first = app.wait("push button", "Задача: Fix the cart checkout")

# Found by search, gone after a confirmed delete.
app.type_into(app.wait("text", "Найти задачу, статус или описание"), "CART")
app.wait("push button", "Задача: Fix the cart checkout")
app.type_into(app.wait("text", "Найти задачу, статус или описание"), "nothing like it")
app.wait("label", "Ничего не найдено")
app.press("push button", "Сбросить")
app.press("push button", "Удалить задачу")
app.wait("dialog", "Удалить задачу?")
app.press("push button", "Удалить")
app.wait_gone("push button", "Задача: Fix the cart checkout")
app.wait("label", "Создайте первую задачу")

# Sign out from the profile menu; sign in again and the project is there.
app.press("push button", "Профиль")
app.press("menu item", "Выйти")
app.type_into(app.wait("text", "Email"), EMAIL)
app.type_into(app.wait("password text"), PASSWORD)
app.press("push button", "Войти")
app.wait("list item", "Проект shop-front")
