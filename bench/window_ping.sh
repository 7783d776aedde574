#!/usr/bin/env bash
# How long the main window can leave a desktop shell's "are you there?" unanswered while it
# converts. netwm_ping pings the real program's main window on a virtual X display (Xvfb) as a
# window manager does (_NET_WM_PING every 50 ms, one in flight) from the moment the window is
# shown until the conversions named on its command line are done, and reports the longest time a
# ping waited for its answer. Two sources:
#   tmpfs  a 2 GB source on /dev/shm (or $QUILLON_BENCH_DIR), named 4 times on the command line
#          ($REPEAT) so that the window is up for most of the converting (one takes about 1 s);
#   share  a 24 MB source on a slow share: a FUSE passthrough (tools/share.py) that waits
#          80 ms before each read, backed by a folder beside the first source;
# and, as a control, the window with nothing to convert, pinged for 4 s: what the machine's load
# allows at the moment.
# A third source, a library: LIBRARY_FILES (3,000) files of 3,000 bytes, L/R pairs in one folder
# on the real disk (/var/tmp, or $QUILLON_LIBRARY_DIR), named once: pinged until every output exists and the window's log has shown the last one, with
# the time quillon-convert takes for the same folder (interleaved) and the ratio. CASES selects
# the cases (default "idle tmpfs share library").
# Goal: 100 ms or less in every case. ROUNDS=N sets the number of rounds (default 5); BIG_BYTES and
# SHARE_BYTES the sizes; BENCH_DISPLAY=:N the display number (default: the first free one);
# PROGRAM=PATH measures another build of the program (an earlier one, to compare);
# PING_LOGS=DIR keeps every run's log of pings (seconds since the first, milliseconds waited).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_build xvfb xdotool python3

bench_window_sources window-ping "${BIG_BYTES:-2000000000}"

library=$(mktemp -d "${QUILLON_LIBRARY_DIR:-/var/tmp}/window-ping-library.XXXXXX")
trap 'rm -rf "$library"; bench_window_cleanup' EXIT
bench_library "$library" "${LIBRARY_FILES:-3000}"

declare -A case_text=([idle]=idle [tmpfs]="tmpfs:$dir/tmpfs/big.L:${REPEAT:-4}"
    [share]="share:$mnt/slow.L:1:$dir/share.log" [library]="library:$library")
cases=()
for name in ${CASES:-idle tmpfs share library}; do cases+=("${case_text[$name]}"); done

echo "pinging the main window every 50 ms on $DISPLAY, ${ROUNDS:-5} rounds"
WINDOW_BENCH_WORK=$dir CONVERT=build-bench/cli/quillon-convert \
    python3 bench/window_bench.py ping "${ROUNDS:-5}" \
    "${PROGRAM:-build-bench/ui/quillon}" build-bench/bench/netwm_ping "${cases[@]}"
