#!/usr/bin/env bash
# Runs one scenario of the MCP conformance suite against orvane-cli's client mode:
#   run_conformance.sh <path to orvane-cli> <scenario>
# The suite starts its own server on a free port, runs "orvane-cli mcp-client <url>"
# and checks what the client did. Exit 77 (a skip for CTest) when the npm peers are
# not installed; ./dev test installs them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
engine="${1:?usage: run_conformance.sh ORVANE_CLI SCENARIO}"
scenario="${2:?usage: run_conformance.sh ORVANE_CLI SCENARIO}"
suite="$here/node_modules/@modelcontextprotocol/conformance/dist/index.js"

if [[ ! -f "$suite" ]] || ! command -v node >/dev/null; then
    echo "SKIP: the MCP test peers are not installed (./dev test installs them with npm ci in tests/mcp-peers)"
    exit 77
fi

run() {
    node --import "$here/fs-globsync-register.mjs" "$suite" client \
        --command "$engine mcp-client" --scenario "$scenario" --timeout 60000 2>&1
}

if output="$(run)"; then
    printf '%s\n' "$output"
    exit 0
fi
printf '%s\n' "$output"
# The retry check measures our reconnection against a 200 ms window; a machine busy with
# a parallel build can miss it once. Only that miss is tried again, once.
if [[ "$scenario" == "sse-retry" ]] && grep -q "reconnected slightly late" <<<"$output" \
    && ! grep -q "too early\|very late\|did not attempt" <<<"$output"; then
    echo "== the reconnection came late on a busy machine; trying the scenario once more"
    run
    exit $?
fi
exit 1
