#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring as its Secret Service, in a throw-away HOME, so that tests
# use a real credential storage without touching the user's own keyring.
# Without dbus-run-session or gnome-keyring it fails: ./dev test installs them.
set -eu

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1 ||
    ! command -v dbus-send >/dev/null 2>&1; then
    echo "run_with_keyring: dbus-run-session, dbus-send or gnome-keyring-daemon missing (./dev deps)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
export ORVANE_PRIVATE_KEYRING=1

status=0
dbus-run-session -- sh -c '
    # In the foreground of a background job, so that its pid is known and it
    # can be stopped: a daemonized one outlives the session.
    printf test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ]; then
            echo "run_with_keyring: the Secret Service did not start" >&2
            break
        fi
        sleep 0.1
    done
    status=0
    "$@" || status=$?
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
    exit $status
' sh "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
exit $status
