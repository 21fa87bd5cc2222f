#!/usr/bin/env bash
# Runs one end-to-end journey (a Python script driving the real window through
# the accessibility bus) in a private D-Bus session with its own X server, a
# fresh orvane-devserver on the client's development address and a fresh data
# directory. Usage: run_journey.sh <bin dir> <journey.py>
set -euo pipefail
bin="${1:?bin dir}"
journey="${2:?journey script}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for tool in dbus-run-session Xvfb xdotool /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null 2>&1 || { echo "e2e: $tool is missing (./dev deps)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "e2e: python3-pyatspi is missing (./dev deps)" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A home of its own: whatever the session starts (a keyring, say) never
# touches the user's files.
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime"
export ORVANE_E2E_BIN="$bin" ORVANE_E2E_SCRATCH="$scratch"
status=0
dbus-run-session -- /usr/bin/python3 "$here/e2e_main.py" "$journey" \
    2> >(grep -v -e "Failed to set fd limit" -e "gnome-keyring" -e "gcr-prompter" -e "^$" >&2) || status=$?
exit $status
