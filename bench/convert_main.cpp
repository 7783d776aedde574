// quillon_convert SOURCE...        converts each source as the program does
// quillon_convert --pair LEFT RIGHT                    joins the pair into one stereo file
// quillon_convert --make-source PATH [BYTES [SEED]]   writes a pseudo-random source
// quillon_convert --make-batch DIR [COUNT [SEED]]      writes COUNT (200) impulse-response sized
//                                                      sources into DIR (ir000.L, ir000.R, ...)
#include "bench_source.h"
#include "convert.h"
#include "format.h"
#include "pair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--make-source") == 0) {
        const uint64_t bytes =
            argc > 3 ? std::strtoull(argv[3], nullptr, 10) : bench::DefaultSourceBytes;
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : bench::DefaultSeed;
        return bench::MakeSource(argv[2], bytes, seed) ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--make-batch") == 0) {
        const int count = argc > 3 ? std::atoi(argv[3]) : bench::DefaultBatchCount;
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : bench::DefaultSeed;
        return bench::MakeBatch(argv[2], count, seed) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--pair") == 0) {
        char error_text[quillon::ErrorTextSize];
        quillon::PairResult result;
        if (quillon::ConvertRawPairEx(argv[2], argv[3], error_text, &result) != 0) {
            std::fprintf(stderr, "%s + %s: %s\n", argv[2], argv[3], error_text);
            return 1;
        }
        return 0;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        char error_text[quillon::ErrorTextSize];
        if (ConvertRawFile(argv[i], error_text) != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error_text);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
