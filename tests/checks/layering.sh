#!/usr/bin/env bash
# Dependencies point one way: core <- api <- agent <- runs <- conversation <- app <- ui;
# presentation depends on core only. Fails on any include that points up.
set -euo pipefail
src="${1:?usage: layering.sh <src folder>}"
declare -A allowed=(
    [core]="core"
    [api]="core api"
    [agent]="core api agent"
    [presentation]="core presentation"
    [app]="core api agent app runs conversation presentation"
    [runs]="core api agent runs"
    [conversation]="core api agent runs conversation presentation"
)
status=0
for layer in "${!allowed[@]}"; do
    [[ -d "$src/$layer" ]] || continue
    while IFS= read -r line; do
        file="${line%%:*}"
        # Matched in the shell: a sed per include line took seconds over the tree.
        [[ $line =~ \#include\ \"([^/\"]+)/ ]] || continue
        target="${BASH_REMATCH[1]}"
        if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
            echo "layering: $file includes from $target/ ($layer/ may use: ${allowed[$layer]})"
            status=1
        fi
    done < <(grep -rnE '^#include "[^/"]+/' "$src/$layer" || true)
done
exit $status
