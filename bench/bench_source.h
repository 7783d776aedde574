// Makes reproducible raw 24-bit sources for the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline constexpr uint64_t DefaultSourceBytes = 300'000'000;
inline constexpr uint64_t DefaultSeed = 20261215;
inline constexpr int DefaultBatchCount = 200;

// Writes `bytes` pseudo-random bytes (a fixed sequence for each seed) to `path`.
// Returns false and prints the reason on failure.
bool MakeSource(const std::string &path, uint64_t bytes, uint64_t seed = DefaultSeed);

// Writes `count` impulse-response sized sources into `dir`, named ir000.L, ir000.R, ir001.L, ...
// (pairs, left then right), each 0.5 to 8 seconds at 44.1 kHz, lengths and contents fixed by
// `seed`. Returns false and prints the reason on failure.
bool MakeBatch(const std::string &dir, int count, uint64_t seed = DefaultSeed);

// Where the benchmark keeps its files: $QUILLON_BENCH_DIR, else /dev/shm, else /tmp.
std::string WorkDirectory();

} // namespace bench
