// The name logic of L/R pairs: which files form one and where their stereo output goes.
#include "engine/pair.h"

#include <algorithm>
#include <string_view>

using namespace quillon;

namespace {

// Whether the name part of `path` is longer than two characters and ends with "." and the letter
// `upper` in either case.
bool EndsWithChannel(const std::string &path, char upper) {
    const auto slash = path.find_last_of(PathSeparators);
    const size_t name_length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    return name_length > 2 && path[path.size() - 2] == '.' &&
           (path.back() == upper || path.back() == upper - 'A' + 'a');
}

} // namespace

namespace quillon {

std::string StereoOutputPath(const std::string &left_path, const OutputFormat &format) {
    const std::string suffix = ".stereo" + OutputSuffixOf(format);
    if (ChannelOf(left_path) == SourceChannel::Left)
        return left_path.substr(0, left_path.size() - 2) + suffix;
    return left_path + suffix;
}

std::string StereoOutputPath(const std::string &left_path) {
    return StereoOutputPath(left_path, OutputFormat{});
}

SourceChannel ChannelOf(const std::string &path) {
    if (EndsWithChannel(path, 'L'))
        return SourceChannel::Left;
    if (EndsWithChannel(path, 'R'))
        return SourceChannel::Right;
    return SourceChannel::None;
}

std::vector<SourcePair> FindSourcePairs(const std::vector<std::string> &paths) {
    std::vector<SourcePair> pairs;
    std::vector<bool> used(paths.size(), false);
    std::vector<std::string_view> stems; // of the pairs found: each names one stereo output
    for (size_t i = 0; i < paths.size(); ++i) {
        const SourceChannel channel = ChannelOf(paths[i]);
        if (used[i] || channel == SourceChannel::None)
            continue;
        const SourceChannel wanted =
            channel == SourceChannel::Left ? SourceChannel::Right : SourceChannel::Left;
        const size_t stem = paths[i].size() - 2;
        const std::string_view name(paths[i].data(), stem);
        if (std::find(stems.begin(), stems.end(), name) != stems.end())
            continue;
        for (size_t j = i + 1; j < paths.size(); ++j) {
            if (!used[j] && paths[j].size() == paths[i].size() && ChannelOf(paths[j]) == wanted &&
                paths[j].compare(0, stem, paths[i], 0, stem) == 0) {
                used[i] = used[j] = true;
                stems.push_back(name);
                pairs.push_back(channel == SourceChannel::Left ? SourcePair{i, j}
                                                               : SourcePair{j, i});
                break;
            }
        }
    }
    return pairs;
}

} // namespace quillon
