# Shared by the benchmark scripts: builds the benchmark programs and times commands in
# interleaved rounds. Sourced from the repository's root.
# shellcheck shell=bash

# bench_build [PACKAGE...]: installs what the benchmarks need (and the Debian packages named)
# and builds them, with the program itself, into build-bench. Every script builds the same way,
# so that running one after another rebuilds nothing.
bench_build() {
    source tools/packages.sh
    tools/install-deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "$@"
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON -DBUILD_TESTING=OFF \
        -DQUILLON_UI=ON >/dev/null
    cmake --build build-bench -j "$(nproc)" >/dev/null
}

# median < numbers
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_rounds DIR ROUNDS TOOL...: runs the command held in the array named after each TOOL,
# interleaved, ROUNDS times; appends "seconds peak-KiB" lines to DIR/TOOL.times. When the
# function `before_each` exists it runs before every timed command, untimed.
bench_rounds() {
    local dir=$1 rounds=$2 round tool
    shift 2
    for ((round = 1; round <= rounds; round++)); do
        for tool in "$@"; do
            if declare -F before_each >/dev/null; then before_each "$tool"; fi
            declare -n command=$tool
            /usr/bin/time -f "%e %M" -o "$dir/$tool.last" "${command[@]}"
            unset -n command
            cat "$dir/$tool.last" >>"$dir/$tool.times"
        done
    done
}

# bench_seconds DIR TOOL / bench_kib DIR TOOL: medians of the rounds.
bench_seconds() { cut -d' ' -f1 "$1/$2.times" | median; }
bench_kib() { cut -d' ' -f2 "$1/$2.times" | median; }

# ratio A B: A / B with two decimals.
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
