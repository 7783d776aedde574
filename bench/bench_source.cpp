#include "bench_source.h"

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
        const uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
        ok = std::fwrite(block.data(), 1, n, file) == n;
        left -= n;
    }
    if (std::fclose(file) != 0 || !ok) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

std::string WorkDirectory() {
    if (const char *dir = std::getenv("QUILLON_BENCH_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

} // namespace bench
