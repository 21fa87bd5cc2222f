"""A person looks for a word in a task: after a few turns of a chat, Ctrl+F
opens "Найти в задаче", the word from the first message is found and
counted, Enter steps to the next match, Esc closes the bar. Texts are typed in
Latin letters: xdotool drops Cyrillic ones. `ctx` comes from e2e_main.py."""

import os
import re
import time

import e2e

EMAIL = "find.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "garden-shop")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "README.md"), "w") as readme:
    readme.write("# Садовый магазин\nСемена, горшки и доставка.\n")

WORD = "zephyrine"
COUNT = re.compile(r"^(\d+) из (\d+)$")


def find_count(app):
    """The bar's "N из M" as (N, M), or None while it shows none."""
    for node in app.find_all():
        match = COUNT.match(node.name or "")
        if match:
            return int(match.group(1)), int(match.group(2))
    return None


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "garden-shop")

# The word is in the task's title and in an older message; a later turn
# pushes that message up.
app.create_chat(f"Check the {WORD} banner")
app.wait_gone("push button", "Стоп", 90)
for text in (f"Does the {WORD} banner load?", "Thanks, and the README?"):
    app.type_into(app.wait("text", "Сообщение"), text)
    e2e.key("ctrl+Return")
    app.wait("list item", "Вы: " + text, 30)
    app.wait_gone("push button", "Стоп", 90)

# Ctrl+F opens the bar with the focus in its field.
e2e.key("ctrl+f")
field = app.wait("text", "Найти в задаче", 10)
app.type_into(field, WORD)
# The title and the older message hold the word, and the engine's replies
# may repeat it.
first = e2e.until(lambda: find_count(app), "a count of the matches", 15, app)
if first[0] != 1 or first[1] < 2:
    raise e2e.JourneyError(f"the bar counts {first[0]} из {first[1]} for {WORD!r}; shown: {app.describe()}")

# Enter steps to the next match, and past the last one back to the first.
e2e.key("Return")
e2e.until(lambda: find_count(app) == (2, first[1]), "a step to the second match", 10, app)
e2e.key("shift+Return")
e2e.until(lambda: find_count(app) == (1, first[1]), "a step back to the first match", 10, app)

# A word that is nowhere: the bar says so.
app.type_into(field, "qwxzv")
app.wait(None, "Нет совпадений", 10)

# Esc closes the bar.
e2e.key("Escape")
app.wait_gone("text", "Найти в задаче", 10)
