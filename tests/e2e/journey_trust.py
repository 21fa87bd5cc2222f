"""A person who uses the program every day. Their program is killed in the
middle of a run (a power cut does the same): the engine does not live on,
and the next start ends that run as failed and gives the reserve back. They
come back after their access token has expired: still signed in, the folder
still there. They start the program a second time: the first window comes
forward and no second copy stays. Texts are typed in Latin letters: xdotool
drops Cyrillic ones. `ctx` comes from e2e_main.py.

Access tokens live five seconds, and the model proxy keeps a run whose
prompt says "[fail:slow]" waiting, so a run is surely under way when the
program is killed:
# devserver: --access-ttl 5 --proxy-slow-ms 600000
"""

import os
import subprocess
import time

from e2e import JourneyError, until

EMAIL = "trust.journey@example.ru"
PASSWORD = "Granite-Meadow-73!q"
FOLDER = os.path.join(ctx.appdata, "shop-front")
os.makedirs(FOLDER)
APP_LOG = os.path.join(ctx.appdata, "Orvane Desktop", "app.log")


def engines_in_folder():
    """Process ids of engines working in the journey's folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/cwd") == os.path.realpath(FOLDER) and \
                    "orvane-cli" in os.readlink(f"/proc/{pid}/exe"):
                found.append(int(pid))
        except OSError:
            continue
    return found


def runs():
    return ctx.admin("list", "runs", "--email", EMAIL)


def wallet():
    """The wallet's balance and what it holds back for runs under way, in hundredths of a ruble."""
    user = next(user for user in ctx.admin("list", "users") if user["email"] == EMAIL)
    return user["balance_rub"], user["reserved_rub"]


def reserved():
    return wallet()[1]


def app_log():
    with open(APP_LOG, errors="replace") as f:
        return f.read()


app = ctx.start_app()
app.register(EMAIL, PASSWORD)
app.link_folder(FOLDER, "shop-front")
starting_balance = until(app.balance, "the balance", 30, app)

# A chat's first turn starts by itself; the model keeps it waiting.
app.create_chat("Crash target [fail:slow]")
app.wait("push button", "Стоп", 60)
until(lambda: [run for run in runs() if run["status"] == "running"], "the run on the backend", 60, app)
until(engines_in_folder, "the engine in the project folder", 60, app)
until(reserved, "the run's reserve held", 30, app)

# Killed, as by a power cut or the OOM killer: the engine goes with it.
ctx.app_process.kill()
ctx.app_process.wait()
until(lambda: not engines_in_folder(), "the end of the orphaned engine", 30, app)

# Every access token issued so far expires five seconds after it was made;
# the program is gone, so nothing renews them meanwhile.
time.sleep(6)

# The next morning: still signed in, the folder there, the run settled.
app = ctx.start_app()
app.wait("list item", "Проект shop-front", 60)
until(lambda: runs() and all(run["status"] == "failed" for run in runs()), "the killed run ended as failed", 60, app)
until(lambda: reserved() == 0, "the reserve given back", 60, app)
# What the model read before the kill is paid for (kopecks), not the reserve.
if round(starting_balance * 100) - wallet()[0] > 100:
    raise JourneyError(f"the killed run kept its reserve: {wallet()[0]} of {starting_balance * 100}")
if app.find_all("password text"):
    raise JourneyError("the sign-in screen is shown after the restart")
app.wait("push button", "Профиль")

# A second start on the same data folder brings this window forward and leaves.
second = subprocess.Popen([os.path.join(ctx.bin_dir, "orvane-desktop")], env=ctx.env, cwd=ctx.appdata,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
ctx.children.append(second)
if second.wait(60) != 0:
    raise JourneyError(f"the second start exited with {second.returncode}")
until(lambda: "brought the window forward" in app_log(), "the first window brought forward", 30, app)
app.wait("list item", "Проект shop-front")
