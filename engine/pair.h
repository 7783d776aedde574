// Stereo files from L/R pairs: the pure name logic that finds pairs and names their output, and
// which channel of a pair was padded. Pairs are converted by Convert (engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format.h"

namespace quillon {

enum class PaddedChannel { None, Left, Right };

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
