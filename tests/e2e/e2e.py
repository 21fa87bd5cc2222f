"""What the journeys use: start the app, find controls by role and accessible
name, press them, type into fields, read what the screen shows. Every wait
polls the accessibility tree against a deadline; nothing sleeps for a fixed
time to let the program catch up."""

import json
import os
import subprocess
import time

import pyatspi


class JourneyError(AssertionError):
    pass


class Context:
    def __init__(self, bin_dir, devserver_data, appdata, env, children):
        self.bin_dir = bin_dir
        self.devserver_data = devserver_data
        self.appdata = appdata
        self.env = env
        self.children = children
        self.app_process = None

    def admin(self, *args):
        out = subprocess.run([os.path.join(self.bin_dir, "orvane-devserver"), "--data", self.devserver_data, "admin",
                              *args], check=True, capture_output=True, text=True).stdout
        return json.loads(out) if out.strip() else None

    def start_app(self):
        self.app_output = os.path.join(self.appdata, "orvane-desktop.out")
        # A fresh Xvfb now and then refuses the first client; only that is retried.
        for attempt in range(3):
            with open(self.app_output, "wb") as out:
                self.app_process = subprocess.Popen([os.path.join(self.bin_dir, "orvane-desktop")], env=self.env,
                                                    cwd=self.appdata, stdout=out, stderr=subprocess.STDOUT)
            self.children.append(self.app_process)
            app = App(self.app_process, self.app_output)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.app_process.poll() is None and app.root() is None:
                time.sleep(0.1)
            if self.app_process.poll() is None or "could not connect to display" not in app.log():
                return app
        return app


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


class App:
    def __init__(self, process, output):
        self.process = process
        self.output = output

    def log(self):
        with open(self.output, errors="replace") as f:
            return f.read()[-4000:]

    def root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def find_all(self, role=None, name=None):
        found = []
        for node in walk(self.root()):
            try:
                if role is not None and node.getRoleName() != role:
                    continue
                if name is not None and node.name != name:
                    continue
                # What is hidden is not there for a person either.
                if not node.getState().contains(pyatspi.STATE_VISIBLE):
                    continue
                found.append(node)
            except Exception:
                continue
        return found

    def wait(self, role=None, name=None, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise JourneyError(f"orvane-desktop exited with {self.process.returncode}:\n{self.log()}")
            nodes = self.find_all(role, name)
            if nodes:
                return nodes[0]
            time.sleep(0.1)
        raise JourneyError(f"no {role or 'control'} named {name!r} appeared; shown: {self.describe()}")

    def wait_gone(self, role=None, name=None, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not self.find_all(role, name):
                return
            time.sleep(0.1)
        raise JourneyError(f"{role or 'control'} {name!r} is still shown")

    def describe(self):
        names = []
        for node in walk(self.root()):
            try:
                if node.name and node.getState().contains(pyatspi.STATE_VISIBLE):
                    names.append(f"{node.getRoleName()}:{node.name}")
            except Exception:
                continue
        return ", ".join(names[:80])

    def press(self, role, name):
        node = self.wait(role, name)
        action = node.queryAction()
        # Tabs and menu items list "SetFocus" before "Press": pick the press.
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press") if "Press" in names else 0)

    def type_into(self, node, text):
        """Clicks the field and replaces what it holds with `text`."""
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
        if text:
            subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)

    def text_of(self, node):
        return node.queryText().getText(0, -1)

    def register(self, email, password):
        """Registers a new account from the sign-in screen; it is signed in at once."""
        self.press("page tab", "Регистрация")
        self.type_into(self.wait("text", "Email"), email)
        self.type_into(self.wait("password text"), password)
        self.press("push button", "Создать аккаунт")

    def link_folder(self, folder, project_title):
        """Links a folder from the empty workspace; the project shows in the sidebar."""
        self.press("push button", "Выбрать папку")
        self.type_into(self.wait("text", "Папка на компьютере"), folder)
        self.press("push button", "Подключить")
        self.wait("list item", "Проект " + project_title)

    def balance(self):
        """The balance in rubles as the profile menu shows it; None while it loads."""
        self.press("push button", "Профиль")
        self.wait("menu item", "MCP серверы", 10)
        texts = [node.name for node in self.find_all("menu item") if node.name.endswith("₽")]
        key("Escape")
        self.wait_gone("menu item", "MCP серверы", 10)
        if not texts:
            return None
        digits = "".join(ch for ch in texts[0] if ch.isdigit() or ch == ",")
        return float(digits.replace(",", "."))

    def create_chat(self, title):
        """Creates a chat task from the project's workspace; its screen opens."""
        self.press("push button", "Создать чат")
        self.type_into(self.wait("text", "Название чата"), title)
        self.press("push button", "Создать")
        self.wait("heading", title)


def until(check, what, seconds, app):
    """Polls `check` until it gives something true; fails with `what` at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise JourneyError(f"{what} did not happen within {seconds} s; shown: {app.describe()}")
        time.sleep(0.25)


def key(combo):
    """Presses a key combination in the focused window, as a person would."""
    subprocess.run(["xdotool", "key", combo], check=True)
