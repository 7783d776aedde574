// Tests of converting a list of sources ahead of the caller.
#include "ahead.h"
#include "format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A source of `count` samples and the WAV file it must become.
struct Source {
    std::string path;
    Bytes expected;
};

Source MakeSource(const TempDir &dir, const std::string &name, int count) {
    std::vector<int32_t> values;
    std::vector<int16_t> samples;
    for (int i = 0; i < count; ++i) {
        values.push_back((i * 7919) % 0x1000000 - 0x800000);
        samples.push_back(static_cast<int16_t>(values.back() >> 8));
    }
    Source source{dir / name, WaveBytes({samples})};
    WriteFile(source.path, RawSamples(values));
    return source;
}

// `files` sources named ir0.L, ir1.L, ... (`channel` the last letter), the i-th of
// `count + step * i` samples, and their paths in the same order.
struct SourceList {
    std::vector<Source> sources;
    std::vector<std::string> paths;
};

SourceList MakeSources(const TempDir &dir, int files, char channel, int count, int step = 0) {
    SourceList list;
    for (int i = 0; i < files; ++i) {
        const std::string name = "ir" + std::to_string(i) + '.' + channel;
        list.sources.push_back(MakeSource(dir, name, count + step * i));
        list.paths.push_back(list.sources.back().path);
    }
    return list;
}

std::string OutputOf(const std::string &path) {
    return path + quillon::OutputSuffix;
}

bool Exists(const std::string &path) {
    return std::filesystem::exists(path);
}

TEST(ConversionsAhead, HandsOutEveryResultInOrderWithTheExactFiles) {
    TempDir dir;
    const auto [sources, paths] = MakeSources(dir, 8, 'L', 1, 1000);
    quillon::ConversionsAhead ahead(paths);
    for (const Source &source : sources) {
        const auto result = ahead.Take(source.path);
        ASSERT_TRUE(result.has_value()) << source.path;
        EXPECT_EQ(result->status, quillon::StatusOk);
        EXPECT_EQ(result->error_text, "");
        EXPECT_EQ(ReadFile(OutputOf(source.path)), source.expected);
    }
}

TEST(ConversionsAhead, StopsAtTheFirstFailureAndLeavesTheRestToTheCaller) {
    TempDir dir;
    const Source first = MakeSource(dir, "a.L", 10);
    const std::string missing = dir / "missing.L";
    const Source last = MakeSource(dir, "c.L", 10);
    quillon::ConversionsAhead ahead({first.path, missing, last.path});

    ASSERT_TRUE(ahead.Take(first.path).has_value());
    const auto failed = ahead.Take(missing);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, quillon::StatusFailed);
    EXPECT_EQ(failed->error_text, "No such file or directory");
    // Nothing after the failure was converted: the caller reports it first, then goes on alone.
    EXPECT_FALSE(Exists(OutputOf(last.path)));
    EXPECT_FALSE(ahead.Take(last.path).has_value());
    EXPECT_FALSE(Exists(OutputOf(last.path)));
}

TEST(ConversionsAhead, AnyOtherPathStopsItAndOnlyWholeFilesInOrderRemain) {
    TempDir dir;
    const auto [sources, paths] = MakeSources(dir, 40, 'R', 20000);
    quillon::ConversionsAhead ahead(paths);
    ASSERT_TRUE(ahead.Take(paths[0]).has_value());
    EXPECT_FALSE(ahead.Take(dir / "elsewhere.L").has_value());
    // Stopped: the next source of the list is not handed out either, and the files converted
    // so far are whole and a prefix of the list.
    EXPECT_FALSE(ahead.Take(paths[1]).has_value());
    bool converted = true;
    for (const Source &source : sources) {
        if (!Exists(OutputOf(source.path))) {
            converted = false;
            continue;
        }
        EXPECT_TRUE(converted) << source.path << " was converted after a source that was not";
        EXPECT_EQ(ReadFile(OutputOf(source.path)), source.expected);
    }
}

TEST(ConversionsAhead, EndingEarlyLeavesOnlyWholeFiles) {
    TempDir dir;
    const auto [sources, paths] = MakeSources(dir, 20, 'L', 50000);
    { quillon::ConversionsAhead ahead(paths); }
    for (const Source &source : sources) {
        if (Exists(OutputOf(source.path))) {
            EXPECT_EQ(ReadFile(OutputOf(source.path)), source.expected);
        }
    }
    for (const std::string &entry : dir.entries())
        EXPECT_NE(entry[0], '.') << "hidden file left behind: " << entry;
}

} // namespace
