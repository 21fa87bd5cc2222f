"""A person asks the agent to edit a file in a folder without git: when the run
ends, "Отменить изменения" on its changes card puts the file back on disk as it
was, and "Вернуть изменения" puts the run's edit back. Texts are typed in Latin
letters: xdotool drops Cyrillic ones. `ctx` comes from e2e_main.py."""

import os

import e2e

EMAIL = "undo.journey@example.ru"
PASSWORD = "Amber-Field-77!q"
FOLDER = os.path.join(ctx.appdata, "plain-notes")
NOTES = os.path.join(FOLDER, "notes.txt")
BEFORE = "one\ntwo\nthree\n"
AFTER = "one\n2\nextra\nthree\n"
os.makedirs(FOLDER)
with open(NOTES, "w") as notes:
    notes.write(BEFORE)


def notes_are(text):
    with open(NOTES) as notes:
        return notes.read() == text


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "plain-notes")

# The scripted model has the shell replace one line of notes.txt by two.
app.create_chat('Edit notes [tool:shell {"command": ["sed", "-i", "s/two/2\\\\nextra/", "notes.txt"]}]')
app.wait("heading", "Изменения последнего запуска", 120)
app.wait("push button", "notes.txt, Изменен, +2 −1", 30)
if os.path.exists(os.path.join(FOLDER, ".git")):
    raise e2e.JourneyError("the folder got a .git of its own")
e2e.until(lambda: notes_are(AFTER), "the run's edit of notes.txt", 30, app)

app.press("push button", "Отменить изменения")
app.wait("push button", "Вернуть изменения", 60)
app.wait("label", "Изменения отменены (1 файл).", 10)
e2e.until(lambda: notes_are(BEFORE), "notes.txt as it was before the run", 10, app)

app.press("push button", "Вернуть изменения")
app.wait("push button", "Отменить изменения", 60)
app.wait("label", "Изменения возвращены (1 файл).", 10)
e2e.until(lambda: notes_are(AFTER), "notes.txt as the run left it", 10, app)
