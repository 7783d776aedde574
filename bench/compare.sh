#!/usr/bin/env bash
# Times the engine against ffmpeg and sox converting the same 300 MB source to a 16-bit WAV file,
# in interleaved rounds, and prints the median wall time and peak memory of each with the ratios.
# Source and outputs stay on a tmpfs (/dev/shm unless QUILLON_BENCH_DIR says otherwise).
# ROUNDS=N sets the number of rounds (default 9).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/install-deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON -DBUILD_TESTING=OFF \
    -DQUILLON_UI=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null

rounds=${ROUNDS:-9}
bytes=300000000
dir=$(mktemp -d "${QUILLON_BENCH_DIR:-/dev/shm}/quillon-compare.XXXXXX")
trap 'rm -rf "$dir"' EXIT
src=$dir/Bench.L
build-bench/bench/quillon_convert --make-source "$src" "$bytes"

engine=(build-bench/bench/quillon_convert "$src")
ffmpeg=(ffmpeg -nostdin -v error -y -f s24be -ar 44100 -ac 1 -i "$src" -c:a pcm_s16le
    -fflags +bitexact -flags +bitexact -map_metadata -1 "$dir/ffmpeg.wav")
sox=(sox -V1 -t raw -r 44100 -e signed -b 24 -B -c 1 "$src" -b 16 -D "$dir/sox.wav")

tools=(engine ffmpeg sox)
for ((round = 1; round <= rounds; round++)); do
    for tool in "${tools[@]}"; do
        declare -n command=$tool
        /usr/bin/time -f "%e %M" -o "$dir/$tool.last" "${command[@]}"
        unset -n command
        cat "$dir/$tool.last" >>"$dir/$tool.times"
    done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A seconds kib
for tool in "${tools[@]}"; do
    echo "$tool runs (s KiB): $(tr "\n" " " <"$dir/$tool.times")" >&2
    seconds[$tool]=$(cut -d' ' -f1 "$dir/$tool.times" | median)
    kib[$tool]=$(cut -d' ' -f2 "$dir/$tool.times" | median)
done

samples=$((bytes / 3))
limit_kib=$(((2 * samples + 16 * 1024 * 1024) / 1024))
echo "source: $bytes bytes ($samples samples) on $(df --output=fstype "$dir" | tail -1), $rounds rounds, medians"
for tool in "${tools[@]}"; do
    printf '%-7s %6.3f s  %7.1f MB/s  peak %7d KiB\n' "$tool" "${seconds[$tool]}" \
        "$(echo "$bytes / ${seconds[$tool]} / 1000000" | bc -l)" "${kib[$tool]}"
done
printf 'engine is %.2fx as fast as sox (goal 2x), %.2fx as fast as ffmpeg (goal 3x)\n' \
    "$(echo "${seconds[sox]} / ${seconds[engine]}" | bc -l)" \
    "$(echo "${seconds[ffmpeg]} / ${seconds[engine]}" | bc -l)"
echo "engine peak memory ${kib[engine]} KiB, limit 2 bytes per sample + 16 MiB = $limit_kib KiB"
if cmp -s "$dir/ffmpeg.wav" "$src.16bit.wav"; then
    echo "engine output is byte-identical to ffmpeg's"
else
    echo "engine output differs from ffmpeg's"
fi
