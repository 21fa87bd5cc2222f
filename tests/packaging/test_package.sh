#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from the build, unpacked
# into a scratch root, its desktop files checked by the desktop's own
# validators, and the installed application started to its first frame with
# nothing of the build tree in reach.
#   test_package.sh <build folder> [cpack]
set -euo pipefail

build="$(cd "${1:?usage: test_package.sh <build folder> [cpack]}" && pwd)"
cpack="${2:-cpack}"
app_id=ru.orvane.Desktop

scratch="$(mktemp -d)"
app_pid=
cleanup() {
    if [[ -n "$app_pid" ]]; then kill "$app_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# cpack's staging stays in the scratch folder, so parallel runs do not meet.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
debs=("$scratch"/out/orvane-desktop_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
    ls -l "$scratch/out" >&2
    echo "FAIL: expected one orvane-desktop_*.deb" >&2
    exit 1
fi
deb="${debs[0]}"

# Control fields: linked libraries found by dpkg-shlibdeps, and what Qt loads at run time.
control="$(dpkg-deb -f "$deb")"
field() { sed -n "s/^$1: //p" <<<"$control"; }
[[ "$(field Package)" == orvane-desktop ]] || fail "package name: $(field Package)"
[[ "$(field Version)" == 0.1.0 ]] || fail "version: $(field Version)"
[[ -n "$(field Maintainer)" ]] || fail "no maintainer"
[[ -n "$(field Section)" ]] || fail "no section"
depends="$(field Depends)"
for dep in libqt6core6 libqt6quick6 libqt6sql6 qml6-module-qtquick-controls qml6-module-qtquick-dialogs \
    qml6-module-qt-labs-folderlistmodel qt6-qpa-plugins libqt6sql6-sqlite; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# The application is a link into its own folder, where the engine sits beside it.
appdir="$root/usr/lib/orvane-desktop"
engine="$appdir/vendor/orvane-cli/orvane-cli"
[[ -L "$root/usr/bin/orvane-desktop" ]] || fail "usr/bin/orvane-desktop is not a link"
[[ "$(readlink -f "$root/usr/bin/orvane-desktop")" == "$appdir/orvane-desktop" ]] ||
    fail "usr/bin/orvane-desktop points at $(readlink "$root/usr/bin/orvane-desktop")"
for program in "$appdir/orvane-desktop" "$engine" "$root/usr/bin/orvane-devserver"; do
    [[ -f "$program" && -x "$program" ]] || {
        fail "missing program ${program#"$root"}"
        continue
    }
    # Nothing may point back into the build tree.
    if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then
        fail "${program#"$root"} carries a library path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
    fi
done
if grep -rlF "$build" "$root" >/dev/null; then
    fail "installed files name the build folder: $(grep -rlF "$build" "$root" | tr '\n' ' ')"
fi

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate $app_id.desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $app_id.metainfo.xml"
# The tree as a whole: the entry, the metainfo and the icons agree on one id.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
grep -qx "Icon=$app_id" "$desktop" || fail "the entry names another icon"

for size in 16 22 24 32 48 64 128 256 512; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    if [[ ! -f "$png" ]]; then
        fail "missing icon ${size}x${size}"
        continue
    fi
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ "$width" == "$size" && "$height" == "$size" ]] || fail "icon ${size}x${size} is ${width}x${height}"
done
grep -q "<svg" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "missing the scalable icon"
[[ -s "$root/usr/share/doc/orvane-desktop/copyright" ]] || fail "missing the copyright file"

# The installed programs with a clean environment: a scratch home, no Qt
# paths, the offscreen platform.
home="$scratch/home"
work="$scratch/work"
mkdir -p "$home" "$work"
clean_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8)

version="$("${clean_env[@]}" "$engine" --version)" || fail "orvane-cli --version"
[[ "$version" == "orvane-cli 0.1.0" ]] || fail "orvane-cli --version said: $version"
# Opens its database, so the SQLite driver must be there.
if ! "${clean_env[@]}" "$root/usr/bin/orvane-devserver" --data "$scratch/devserver" admin list users \
    >"$scratch/admin.log" 2>&1; then
    cat "$scratch/admin.log" >&2
    fail "orvane-devserver admin list users"
fi

# The application quits by itself after its first frame; the deadline is only
# for a start that hangs.
(cd "$work" && exec "${clean_env[@]}" ORVANE_EXIT_AFTER_FIRST_FRAME=1 ORVANE_TRACE_STARTUP=1 \
    "$root/usr/bin/orvane-desktop" >"$scratch/app.out" 2>"$scratch/app.err") &
app_pid=$!
deadline=$((SECONDS + 240))
while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.2
done
if kill -0 "$app_pid" 2>/dev/null; then
    fail "the installed application showed no first frame within 240 s"
    kill "$app_pid" 2>/dev/null || true
fi
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the installed application exited with $status"
grep -q '^first_frame_ms [0-9.]* face loginScreen' "$scratch/app.out" || fail "no first frame of the sign-in screen"
# The application names the engine by its real path.
grep -qF "agent engine $(readlink -f "$engine") " "$scratch/app.err" ||
    fail "the application did not find the installed engine"
if ((failures)); then
    echo "--- application stdout" >&2
    cat "$scratch/app.out" >&2
    echo "--- application stderr" >&2
    cat "$scratch/app.err" >&2
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "ok: $(basename "$deb") installs and starts"
