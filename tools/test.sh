#!/usr/bin/env bash
# Builds everything and runs every test: once in an optimised build (the large-source tests,
# label "slow", among them), once under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under wine (tools/windows.sh), and last the installed files and the Debian package
# (label "package"). Installs missing Debian packages first.
#
#   tools/test.sh           everything
#   tools/test.sh --quick   the optimised build's Linux tests but the slow and package ones: the
#                           loop to run while working (under two minutes once built)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=no
case "${1:-}" in
    "") ;;
    --quick) quick=yes ;;
    -h | --help)
        sed -n '2,9s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "tools/test.sh: unknown option '$1' (try --help)" >&2
        exit 2
        ;;
esac

source tools/packages.sh
tools/install-deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
started=$SECONDS
step() {
    echo "== $* ($((SECONDS - started)) s so far)"
}

step "Optimised build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_UI=ON -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
if [ "$quick" = yes ]; then
    ctest --test-dir build --output-on-failure -j "$jobs" -LE '^(slow|package)$'
    step "Done"
    exit 0
fi
ctest --test-dir build --output-on-failure -j "$jobs" -LE '^package$'

step "Build under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_UI=ON \
    -DBUILD_TESTING=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE '^package$'

step "Windows build under wine"
tools/windows.sh

step "Installed files and the Debian package"
ctest --test-dir build --output-on-failure -L '^package$'
ctest --test-dir build-sanitize --output-on-failure -L '^package$'
step "Done"
