"""A person with an account signs in, sees the signed-in frame, signs out and
is back on the sign-in screen. A wrong password's error goes when the
"Вход" tab, already selected, is pressed again. `ctx` comes from e2e_main.py."""

EMAIL = "journey@example.ru"
PASSWORD = "Journey-Passw0rd!"

ctx.admin("create-user", "--email", EMAIL, "--password", PASSWORD)
app = ctx.start_app()

email = app.wait("text", "Email")
password = app.wait("password text")

# A wrong password: the screen stays and says why, in Russian.
app.type_into(email, EMAIL)
app.type_into(password, "Wrong-" + PASSWORD)
app.press("push button", "Войти")
alert = app.wait("alert")
message = alert.name
assert any("\u0400" <= ch <= "\u04ff" for ch in message), message
# Pressing the selected tab again clears it; the screen stays on sign-in.
app.press("page tab", "Вход")
app.wait_gone("alert", message)
app.wait("push button", "Войти")

# The right one: the signed-in frame with its profile menu.
app.type_into(password, PASSWORD)
app.press("push button", "Войти")
app.press("push button", "Профиль")

# Sign out from the menu: back to the sign-in screen.
app.press("menu item", "Выйти")
app.wait("text", "Email")
app.wait_gone("push button", "Профиль")
