// Stereo files from L/R pairs: the details of a pair conversion and the pure name logic that
// finds pairs and names their output. See ConvertRawPair in convert.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/format.h"

namespace quillon {

// Replaces a trailing ".L" / ".l" of the left source's path to name the stereo output.
inline constexpr const char StereoOutputSuffix[] = ".stereo.16bit.wav";

enum class PaddedChannel { None, Left, Right };

struct PairResult {
    int64_t frames = 0;                         // stereo frames written
    PaddedChannel padded = PaddedChannel::None; // the shorter channel, if the lengths differ
    int64_t padded_samples = 0;                 // samples of silence appended to it
};

// ConvertRawPair that also reports, on success, the frames written and which channel was padded
// with how many samples of silence. `result` may be null; it is written only on success.
int ConvertRawPairEx(const char *left_path, const char *right_path, char *error_text,
                     PairResult *result);

// The stereo output for a left source: "dir/Hall.L" (or "Hall.l") gives
// "dir/Hall.stereo.16bit.wav" (".stereo.24bit.wav" for 24-bit files); a path without that ending
// gets the suffix appended whole.
std::string StereoOutputPath(const std::string &left_path);
std::string StereoOutputPath(const std::string &left_path, const OutputFormat &format);

// Which channel a source path names by its ending: ".L"/".l" is Left, ".R"/".r" is Right,
// anything else None. The part before the ending must not be empty.
enum class SourceChannel { None, Left, Right };
SourceChannel ChannelOf(const std::string &path);

// Two entries of a list of source paths that form a pair: the same path up to a final ".L" or
// ".l" for the left and ".R" or ".r" for the right (so the same folder and name).
struct SourcePair {
    std::size_t left;
    std::size_t right;
};

// The pairs among `paths`, each file in at most one pair (the first match in list order), in
// the order of the first of their two files in the list. Pairs share no stereo output: where
// a.L + a.R and a.l + a.r are both listed, only the first pair found is joined.
std::vector<SourcePair> FindSourcePairs(const std::vector<std::string> &paths);

} // namespace quillon
