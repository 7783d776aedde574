#!/usr/bin/env bash
# The program's command line where there is no display: "--help" and "--version" answer and exit
# with 0; a wrong option prints one line on stderr and exits with 2, anything else one line and 1,
# without aborting, and without converting any file it was given.
# Usage: commandline_test.sh PATH_TO_QUILLON
set -uo pipefail
set -f # "/?" is an argument, not a pattern
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# A source and an earlier output of it, in the folder the program runs in.
mkdir "$work/files"
printf '\x12\x34\x56' >"$work/files/a.L"
printf 'old' >"$work/files/a.L.16bit.wav"

# name | environment (assignments; "-" for none) | arguments | status | stdout lines | stderr lines | stdout pattern
cases=(
    "version|-|--version|0|1|0|^Quillon 1\.0\.0\.0$"
    "short version|-|-V|0|1|0|^Quillon 1\.0\.0\.0$"
    "short version as shipped first|-|-v|0|1|0|^Quillon 1\.0\.0\.0$"
    "help|-|--help|0|-|0|^Usage: quillon \[options\] \[FILE\.\.\.\]$"
    "help names -V|-|-h|0|-|0|^  -V, --version  Shows the version and exits\.$"
    "help before a wrong option|-|--help --frobnicate|0|-|0|^Usage: quillon "
    "wrong option before help|-|--frobnicate --help|2|0|1|"
    "/? is a file name here|-|/?|1|0|1|"
    "no display|-||1|0|1|"
    "no display, files|-|a.L b.R|1|0|1|"
    "unknown option|-|--frobnicate|2|0|1|"
    "unknown short option|-|-x a.L|2|0|1|"
    "X11 named, none there|DISPLAY=:4711|a.L|1|0|1|"
    "X11 platform, no DISPLAY|QT_QPA_PLATFORM=xcb|a.L|1|0|1|"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name environment arguments status out_lines err_lines pattern <<<"$case"
    assignments=()
    [ "$environment" != - ] && assignments=("$environment")
    # shellcheck disable=SC2086 # the arguments are split on purpose
    (cd "$work/files" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${assignments[@]}" \
        "$program" $arguments >"$work/out" 2>"$work/err")
    actual=$?
    problems=()
    [ "$actual" -eq "$status" ] || problems+=("exit status $actual, expected $status")
    out=$(wc -l <"$work/out")
    err=$(wc -l <"$work/err")
    [ "$out_lines" = - ] || [ "$out" -eq "$out_lines" ] || problems+=("$out lines on stdout")
    [ "$err" -eq "$err_lines" ] || problems+=("$err lines on stderr")
    [ -z "$pattern" ] || grep -qE "$pattern" "$work/out" || problems+=("stdout lacks /$pattern/")
    [ "$status" -eq 0 ] || grep -q '^quillon: ' "$work/err" || problems+=("stderr does not name the program")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS: $name: $(head -c 120 "$work/out" "$work/err" 2>/dev/null | grep -v '^==>' | grep . | head -1)"
    else
        echo "FAIL: $name: $(IFS=';'; echo "${problems[*]}")"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
done
# No case converted anything: the earlier output is as it was and nothing else appeared.
if [ "$(head -c 4 "$work/files/a.L.16bit.wav" | tr -d '\0')" = old ] && [ "$(ls -A "$work/files" | tr '\n' ' ')" = "a.L a.L.16bit.wav " ]; then
    echo "PASS: nothing converted"
else
    echo "FAIL: nothing converted: $(ls -A "$work/files" | tr '\n' ' ')"
    failures=$((failures + 1))
fi
echo "$((${#cases[@]} + 1 - failures)) passed, $((failures)) failed"
[ "$failures" -eq 0 ]
