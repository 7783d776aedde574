#!/usr/bin/env bash
# Cross-builds the engine, its Windows tests and quillon-convert.exe for 64-bit Windows with
# mingw-w64 into build-windows/, packs build-windows/quillon-convert-<version>-win64.zip, checks
# that every program needs only Windows' own DLLs, and runs the tests under wine, in a wine
# prefix of its own (build-windows/wine) and without a display: the engine's, and the zip's
# quillon-convert.exe, compared with build/cli/quillon-convert when that exists (tools/test.sh
# builds it first). Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/install-deps.sh "${WINDOWS_PACKAGES[@]}"

build="build-windows"
jobs=$(nproc)

# quillon-convert built for this machine (tools/test.sh builds build/ just before): the zip's
# program must write the same bytes and print the same lines.
linux_convert=""
if [ -x build/cli/quillon-convert ]; then
    linux_convert="$PWD/build/cli/quillon-convert"
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUILLON_UI=OFF -DBUILD_TESTING=ON \
    -DQUILLON_LINUX_CONVERT="$linux_convert"
cmake --build "$build" -j "$jobs"

# Static programs: only DLLs that come with Windows itself.
windows_dlls='^(kernel32|msvcrt|shell32|user32|advapi32|ws2_32|ole32|shlwapi|bcrypt|ntdll)\.dll$'
while IFS= read -r -d '' exe; do
    while read -r dll; do
        if ! grep -qiE "$windows_dlls" <<<"$dll"; then
            echo "$exe needs $dll, which Windows does not have" >&2
            exit 1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$build" -name '*.exe' -not -path "$build/wine/*" -not -path '*/CMakeFiles/*' -print0)

zips=("$build"/quillon-convert-*-win64.zip)
if [ ! -f "${zips[0]}" ]; then
    echo "The build made no Windows zip" >&2
    exit 1
fi
echo "Windows zip: ${zips[0]}"

# The prefix, its server and its services are started apart, their output going nowhere: they
# outlive each test, and would otherwise keep ctest's output pipes open.
export WINEPREFIX="$PWD/$build/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot --init </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure -j "$jobs"
