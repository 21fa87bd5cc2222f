"""A person asks the agent to edit a file in a project kept in git: when the
run ends, the changes list under it names the file with its added and removed
lines, and pressing it opens the file's diff with the new lines marked. Texts
are typed in Latin letters: xdotool drops Cyrillic ones. `ctx` comes from
e2e_main.py."""

import os
import subprocess

import e2e

EMAIL = "review.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "shop-notes")
os.makedirs(FOLDER)
with open(os.path.join(FOLDER, "notes.txt"), "w") as notes:
    notes.write("one\ntwo\nthree\n")
for args in (["init", "-q"], ["add", "-A"], ["-c", "user.name=Anna", "-c", "user.email=anna@example.ru",
                                               "commit", "-q", "-m", "start"]):
    subprocess.run(["git", *args], cwd=FOLDER, check=True)

app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-notes")

# The first turn starts by itself; the scripted model has the shell replace
# one line of notes.txt by two.
app.create_chat('Edit notes [tool:shell {"command": ["sed", "-i", "s/two/2\\\\nextra/", "notes.txt"]}]')
app.wait("heading", "Изменения последнего запуска", 120)
row = app.wait("push button", "notes.txt, Изменен, +2 −1", 30)
with open(os.path.join(FOLDER, "notes.txt")) as notes:
    if notes.read() != "one\n2\nextra\nthree\n":
        raise e2e.JourneyError("the run did not edit notes.txt as asked")

# The diff of the file: the removed and the added lines.
app.press("push button", "notes.txt, Изменен, +2 −1")
app.wait("list", "Строки изменений: notes.txt", 30)
app.wait("list item", "удалено: two", 30)
app.wait("list item", "добавлено: extra", 30)
app.press("push button", "Закрыть изменения файла")
app.wait_gone("list", "Строки изменений: notes.txt", 30)
app.wait("push button", "notes.txt, Изменен, +2 −1", 10)
