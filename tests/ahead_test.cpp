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
    Bytes expected = WaveHeader(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        const int32_t value = (i * 7919) % 0x1000000 - 0x800000;
        values.push_back(value);
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value >> 8));
        expected.push_back(static_cast<uint8_t>(sample));
        expected.push_back(static_cast<uint8_t>(sample >> 8));
    }
    Source source{dir / name, expected};
    WriteFile(source.path, RawSamples(values));
    return source;
}

std::string OutputOf(const std::string &path) {
    return path + quillon::OutputSuffix;
}

bool Exists(const std::string &path) {
    return std::filesystem::exists(path);
}

TEST(ConversionsAhead, HandsOutEveryResultInOrderWithTheExactFiles) {
    TempDir dir;
    std::vector<Source> sources;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(MakeSource(dir, "ir" + std::to_string(i) + ".L", 1000 * i + 1));
        paths.push_back(sources.back().path);
    }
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
    std::vector<Source> sources;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(MakeSource(dir, "ir" + std::to_string(i) + ".R", 20000));
        paths.push_back(sources.back().path);
    }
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
    std::vector<Source> sources;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        sources.push_back(MakeSource(dir, "ir" + std::to_string(i) + ".L", 50000));
        paths.push_back(sources.back().path);
    }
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
