"""Brings up the X server, the accessibility bus, orvane-devserver and
orvane-desktop, runs one journey against them and tears everything down.

The client talks to its development address (127.0.0.1:8080) as built, so the
journeys hold a lock on that port (ctest RESOURCE_LOCK), fail clearly when
something else listens there, and go on only once their own devserver says it
listens."""

import os
import re
import runpy
import socket
import subprocess
import sys
import time

import e2e


def start_xvfb(children):
    """Xvfb picks a free display itself and writes its number once it accepts clients."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        line = numbers.readline().strip()
    if not line:
        raise RuntimeError("Xvfb did not start")
    return int(line)


def port_taken(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def own_server_listens(server, log_path):
    with open(log_path, errors="replace") as log:
        text = log.read()
    if server.poll() is not None:
        raise RuntimeError(f"orvane-devserver exited with {server.returncode}:\n{text[-2000:]}")
    return "orvane-devserver listening on http://127.0.0.1:8080/api/v1" in text


def wait_for(check, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def main():
    journey = sys.argv[1]
    bin_dir = os.environ["ORVANE_E2E_BIN"]
    scratch = os.environ["ORVANE_E2E_SCRATCH"]
    children = []
    try:
        display = start_xvfb(children)
        os.environ["DISPLAY"] = f":{display}"
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(bus)

        # A working Secret Service of the session's own, as on a desktop: an
        # unlocked keyring in the journey's private home.
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"test")
        keyring.stdin.close()
        children.append(keyring)
        wait_for(lambda: b"boolean true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            capture_output=True).stdout, "the Secret Service")

        if port_taken(8080):
            raise RuntimeError("something already listens on 127.0.0.1:8080, the client's development address")
        data = os.path.join(scratch, "devserver")
        os.makedirs(data)
        # A journey may ask for a devserver of its own kind: a line "# devserver: <arguments>".
        with open(journey, encoding="utf-8") as source:
            wanted = re.search(r"^# devserver: (.*)$", source.read(), re.MULTILINE)
        extra = wanted.group(1).split() if wanted else []
        server_log = os.path.join(scratch, "devserver.log")
        with open(server_log, "wb") as out:
            server = subprocess.Popen([os.path.join(bin_dir, "orvane-devserver"), "--host", "127.0.0.1", "--port",
                                       "8080", "--data", data, *extra], stdout=out, stderr=subprocess.STDOUT)
        children.append(server)
        # Our own devserver, not whatever else might answer on the port: its
        # own line says it listens, and it is still alive.
        wait_for(lambda: own_server_listens(server, server_log), "orvane-devserver to listen on 127.0.0.1:8080")

        appdata = os.path.join(scratch, "appdata")
        os.makedirs(appdata)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", APPDATA=appdata,
                   QT_ACCESSIBILITY="1")
        context = e2e.Context(bin_dir=bin_dir, devserver_data=data, appdata=appdata, env=env, children=children)
        runpy.run_path(journey, init_globals={"ctx": context}, run_name="__journey__")
        print("journey passed")
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
