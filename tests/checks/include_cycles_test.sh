#!/usr/bin/env bash
# The include-cycle check against small trees: each case writes its files,
# runs the check and compares its exit status and report.
set -uo pipefail
check="$(dirname "$0")/include_cycles.py"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
failures=0

# A file of the case's tree: its path, then the units it includes.
write() {
    local file="$1"
    shift
    mkdir -p "$(dirname "$tree/$file")"
    : >"$tree/$file"
    for target in "$@"; do
        echo "#include \"$target\"" >>"$tree/$file"
    done
}

# expect <name> <status> <report line, or "" for none>; the tree is set up before.
expect() {
    local name="$1" status="$2" wanted="$3" output actual
    output="$(python3 "$check" "$tree" 2>&1)"
    actual=$?
    if [[ $actual -ne $status ]]; then
        echo "FAIL $name: status $actual, wanted $status; output: $output"
        failures=$((failures + 1))
    elif [[ -n $wanted && $output != *"$wanted"* ]]; then
        echo "FAIL $name: report lacks '$wanted'; output: $output"
        failures=$((failures + 1))
    elif [[ -z $wanted && -n $output ]]; then
        echo "FAIL $name: unexpected report: $output"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

new_case() {
    tree="$root/$1"
    mkdir -p "$tree"
}

new_case header_and_source
# The home's header includes the session's; the session's source includes the home's.
write app/home/app_home.h app/home/session.h
write app/home/app_home.cpp app/home/app_home.h
write app/home/session.h
write app/home/session.cpp app/home/session.h app/home/app_home.h
expect "a header and a source make a cycle" 1 "include cycle: app/home/app_home <-> app/home/session"

new_case two_sources
write runs/a.h
write runs/a.cpp runs/a.h runs/b.h
write runs/b.h
write runs/b.cpp runs/b.h runs/a.h
expect "two sources make a cycle" 1 "include cycle: runs/a <-> runs/b"

new_case three_units
write app/a.h app/b.h
write app/b.h app/c.h
write app/c.h
write app/c.cpp app/c.h app/a.h
write app/d.h app/a.h
expect "three units across rooms of one layer" 1 "include cycle: app/a <-> app/b <-> app/c"

new_case one_way
write app/home/app_home.h app/home/session.h app/projects/projects.h
write app/home/app_home.cpp app/home/app_home.h
write app/home/session.h
write app/home/session.cpp app/home/session.h
write app/projects/projects.h app/home/session.h
write app/projects/projects.cpp app/projects/projects.h
expect "includes that point one way" 0 ""

new_case between_layers
# Arrows between layers are the layering check's; this one follows none.
write core/x.h app/y.h
write app/y.h
write app/y.cpp app/y.h core/x.h
expect "a circle between layers is not this check's" 0 ""

new_case missing_and_generated
write app/a.cpp app/a.h app/missing.h a.moc
write app/a.h
expect "includes of absent and generated files" 0 ""

if [[ $failures -ne 0 ]]; then
    exit 1
fi
