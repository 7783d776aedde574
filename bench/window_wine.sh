#!/usr/bin/env bash
# The window program for Windows under wine while it converts a library: how soon a click on
# "Please, read this first!" opens the read-me, and how soon after the last output the log shows
# its last line (bench/window_wine.py). The library: LIBRARY_FILES (3,000) files of 3,000 bytes,
# L/R pairs, in a folder on /dev/shm (or $QUILLON_BENCH_DIR), named on quillon.exe's command line.
# Needs tools/windows.sh to have built build-windows/ and its wine prefix. ROUNDS=N (default 3);
# EXE=PATH measures another build of quillon.exe (an earlier one, to compare).
# Goals: the read-me within 0.5 s of every click; the log's last line within 2 s of the last output.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
exe=${EXE:-build-windows/ui/quillon.exe}
if [ ! -f "$exe" ]; then
    echo "no $exe: run tools/windows.sh first" >&2
    exit 1
fi
export WINEPREFIX="$PWD/build-windows/wine" WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
base=${QUILLON_BENCH_DIR:-/dev/shm}
dir=$(mktemp -d "$base/window-wine.XXXXXX")
xvfb=
cleanup() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/library"
bench_library "$dir/library" "${LIBRARY_FILES:-3000}"
bench_xvfb "$dir"
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
python3 bench/window_wine.py "${ROUNDS:-3}" "$exe" wine "$dir/library"
