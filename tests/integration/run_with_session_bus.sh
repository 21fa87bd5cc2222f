#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus, so that a test can own
# well-known names (a fake notification service) without touching the
# user's own session. The bus starts no services by itself: a name nobody
# owns stays unowned, whatever the machine has installed.
set -eu

if ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "run_with_session_bus: dbus-run-session missing (./dev deps)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
cat >"$scratch/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export ORVANE_PRIVATE_SESSION_BUS=1
status=0
dbus-run-session --config-file="$scratch/session.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
exit $status
