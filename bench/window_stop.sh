#!/usr/bin/env bash
# Stopping a conversion, on the real program on a virtual X display (Xvfb). For each way (Escape,
# the "Stop" button, the "Close" button, the title bar's close as a window manager sends it
# (WM_DELETE_WINDOW), SIGTERM, SIGINT, SIGHUP) the program is started converting a large source,
# with an earlier output of it beside it, and stopped once its progress strip shows. Measured
# from the moment it is told: when its reading of the source stopped (the source descriptor's
# position in /proc, every 2 ms; on the slow share also its log of reads) and, for the ways that
# end it, when it exited and with which status. Afterwards the folder must hold what it held
# before: the source and the unchanged earlier output. Two sources:
#   tmpfs  a 4 GB source on /dev/shm (or $QUILLON_BENCH_DIR), a file system with unnamed files;
#   share  a 24 MB source on a slow share without them (a FUSE passthrough that waits 80 ms
#          before each read, tools/share.py), where a hidden temporary file is written.
# Goals: reading stops within 0.5 s; the program exits with status 0 within 1 s; nothing left.
# ROUNDS=N sets the number of rounds (default 3); WAYS="escape sigterm" a subset; STOP_BYTES
# and SHARE_BYTES the sizes; BENCH_DISPLAY=:N the display number (default: the first free one);
# PROGRAM=PATH measures another build of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_build xvfb xdotool python3 libx11-6 libxtst6

bench_window_sources window-stop "${STOP_BYTES:-4000000000}"

echo "stopping conversions on $DISPLAY, ${ROUNDS:-3} rounds"
WINDOW_BENCH_WORK=$dir python3 bench/window_bench.py stop "${ROUNDS:-3}" \
    "${PROGRAM:-build-bench/ui/quillon}" \
    "tmpfs:$dir/tmpfs/big.L:1" "share:$mnt/slow.L:1:$dir/share.log"
