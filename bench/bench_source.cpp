/*
 * Fills files with pseudo-random bytes that depend only on the seed and the size, so runs can be
 * compared. A batch is a series of such files, whose lengths come from a second generator started
 * from the same seed. The first file that fails ends the batch, and those already written stay.
 */
#include "bench/bench_source.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace bench {

bool MakeSource(const std::string &path, uint64_t bytes, uint64_t seed) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::vector<uint64_t> block(1 << 16);
    uint64_t state = seed;
    bool ok = true;
    for (uint64_t left = bytes; left > 0 && ok;) {
        for (auto &word : block) { // splitmix64
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        // The last block is cut to what is left: 300,000,000 bytes are 572 blocks of 524,288 and
        // one of 107,264.
        const uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
        ok = std::fwrite(block.data(), 1, n, file) == n;
        left -= n;
    }
    // fclose comes first in the test so that the file is closed after a failed write too; it also
    // reports errors in flushing buffered data.
    if (std::fclose(file) != 0 || !ok) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

bool MakeBatch(const std::string &dir, int count, uint64_t seed) {
    constexpr uint64_t Rate = 44100;
    constexpr uint64_t MinSamples = Rate / 2;
    constexpr uint64_t MaxSamples = 8 * Rate;
    uint64_t state = seed;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull; // one LCG step
        // The upper 31 bits modulo 330,751 give 22,050 to 352,800 samples, both ends included.
        const uint64_t samples = MinSamples + (state >> 33) % (MaxSamples - MinSamples + 1);
        char name[32];
        std::snprintf(name, sizeof name, "ir%03d.%c", i / 2, i % 2 == 0 ? 'L' : 'R');
        if (!MakeSource(dir + "/" + name, samples * 3, seed + static_cast<uint64_t>(i) + 1))
            return false;
    }
    return true;
}

std::string WorkDirectory() {
    // An empty variable counts as unset.
    if (const char *dir = std::getenv("QUILLON_BENCH_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

} // namespace bench
