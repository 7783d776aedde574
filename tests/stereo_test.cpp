// Tests of the stereo conversion of L/R pairs: the exact bytes, padding, failures, and the name
// logic that finds pairs. On every system; a write that fails part way (a file size limit in a
// child process) is in stereo_posix_test.cpp.
#include "engine/engine.h"
#include "engine/format.h"
#include "engine/pair.h"
#include "engine/platform.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#ifdef QUILLON_TEST_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct PairOutcome {
    bool converted;
    std::string message; // the error's text, empty when converted
    quillon::ConversionResult result;
};

PairOutcome ConvertPair(const std::string &left, const std::string &right) {
    quillon::Conversion conversion;
    conversion.sources = {left, right};
    PairOutcome outcome;
    outcome.result.frames = -1;
    const quillon::Error error = quillon::Convert(conversion, &outcome.result);
    outcome.converted = !error;
    outcome.message = quillon::ErrorText(error);
    return outcome;
}

// The stereo file for two channels of 24-bit values, the shorter padded with zeros.
Bytes StereoFile(const std::vector<int32_t> &left, const std::vector<int32_t> &right) {
    const auto reduced = [](const std::vector<int32_t> &values) {
        std::vector<int16_t> samples;
        for (const int32_t value : values)
            samples.push_back(static_cast<int16_t>(value >> 8));
        return samples;
    };
    return WaveBytes({reduced(left), reduced(right)});
}

class StereoTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string left = dir / "Hall.L";
    std::string right = dir / "Hall.R";
    std::string output = dir / "Hall.stereo.16bit.wav";
};

TEST_F(StereoTest, OneFrameGivesTheExact48ByteFile) {
    WriteFile(left, {0x12, 0x34, 0x56});
    WriteFile(right, {0xFF, 0xFE, 0x00});
    const PairOutcome outcome = ConvertPair(left, right);
    ASSERT_TRUE(outcome.converted) << outcome.message;
    EXPECT_EQ(outcome.message, "");
    const Bytes expected = {0x52, 0x49, 0x46, 0x46, 0x28, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                            0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                            0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00,
                            0x64, 0x61, 0x74, 0x61, 0x04, 0x00, 0x00, 0x00, 0x34, 0x12, 0xFE, 0xFF};
    EXPECT_EQ(ReadFile(output), expected);
}

// Pairs of every shape: even and uneven lengths, trailing bytes, empty channels, and sources
// large enough to go in many blocks.
struct PairCase {
    std::string name;
    SampleValues left, right;
    Bytes left_extra, right_extra; // trailing bytes that make up no whole sample
    quillon::PaddedChannel padded;
    int64_t padded_samples;
};

void PrintTo(const PairCase &c, std::ostream *os) {
    *os << c.name;
}

class StereoPairTest : public StereoTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(StereoPairTest, InterleavesBothChannelsPaddingTheShorter) {
    const PairCase &c = GetParam();
    const std::vector<int32_t> left_values = c.left.Get(), right_values = c.right.Get();
    Bytes left_bytes = RawSamples(left_values), right_bytes = RawSamples(right_values);
    left_bytes.insert(left_bytes.end(), c.left_extra.begin(), c.left_extra.end());
    right_bytes.insert(right_bytes.end(), c.right_extra.begin(), c.right_extra.end());
    WriteFile(left, left_bytes);
    WriteFile(right, right_bytes);

    const PairOutcome outcome = ConvertPair(left, right);
    ASSERT_TRUE(outcome.converted) << outcome.message;
    EXPECT_EQ(outcome.message, "");
    const size_t frames = std::max(left_values.size(), right_values.size());
    EXPECT_EQ(outcome.result.frames, static_cast<int64_t>(frames));
    EXPECT_EQ(outcome.result.padded, c.padded);
    EXPECT_EQ(outcome.result.padded_samples, c.padded_samples);
    EXPECT_TRUE(ReadFile(output) == StereoFile(left_values, right_values));
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"Hall.L", "Hall.R", "Hall.stereo.16bit.wav"}));

#ifdef QUILLON_TEST_SNDFILE // where libsndfile is at hand (Linux)
    // An independent reader sees two channels of the same samples.
    SF_INFO info{};
    SNDFILE *file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames));
    std::vector<short> samples(2 * frames + 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), static_cast<sf_count_t>(frames + 1)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(samples[2 * i], i < left_values.size() ? left_values[i] >> 8 : 0) << "left " << i;
        ASSERT_EQ(samples[2 * i + 1], i < right_values.size() ? right_values[i] >> 8 : 0)
            << "right " << i;
    }
#endif
}

using quillon::PaddedChannel;

INSTANTIATE_TEST_SUITE_P(
    Pairs, StereoPairTest,
    ::testing::Values(
        PairCase{"Even", {0x123456, 0x7FFFFF}, {-1, -0x800000}, {}, {}, PaddedChannel::None, 0},
        PairCase{
            "LeftShorter", {0x010203}, {1 << 8, 2 << 8, 3 << 8}, {}, {}, PaddedChannel::Left, 2},
        PairCase{"RightShorterBothWithTrailingBytes",
                 {0x7F0000, -0x100, 0x00FF80},
                 {-0x7FFF01},
                 {0xAA, 0xBB},
                 {0xCC},
                 PaddedChannel::Right,
                 2},
        PairCase{"BothEmpty", {}, {}, {0x01, 0x02}, {}, PaddedChannel::None, 0},
        PairCase{"LeftEmpty", {}, {0x123456, 0x654321}, {0x99}, {}, PaddedChannel::Left, 2},
        PairCase{"ManyBlocksUneven",
                 SampleValues::Random(400000, 1),
                 SampleValues::Random(300001, 2),
                 {0x5A},
                 {},
                 PaddedChannel::Right,
                 99999},
        PairCase{"ManyBlocksEven",
                 SampleValues::Random(333333, 3),
                 SampleValues::Random(333333, 4),
                 {},
                 {},
                 PaddedChannel::None,
                 0}),
    [](const auto &info) { return info.param.name; });

TEST_F(StereoTest, TheOutputGoesBesideTheLeftSourceUnderItsStem) {
    fs::create_directory(FromUtf8(dir / "left"));
    fs::create_directory(FromUtf8(dir / "right"));
    const std::string l = dir / "left/Room.l", r = dir / "right/Other.R";
    WriteFile(l, RawSamples({0x010000}));
    WriteFile(r, RawSamples({0x020000}));
    ASSERT_TRUE(ConvertPair(l, r).converted);
    EXPECT_EQ(ReadFile(dir / "left/Room.stereo.16bit.wav"), StereoFile({0x010000}, {0x020000}));
    EXPECT_FALSE(fs::exists(dir / "right/Other.stereo.16bit.wav"));
}

// ---------------------------------------------------------------------------------------------
// Failures

enum class Broken { Missing, Directory, Fifo }; // a FIFO on POSIX systems only

struct FailureCase {
    bool left_broken; // else the right one
    Broken broken;
    std::string message;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << (c.left_broken ? "left " : "right ") << c.message;
}

class StereoFailureTest : public StereoTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StereoFailureTest, EitherBadSourceGivesItsMessageAndKeepsTheEarlierOutput) {
    const FailureCase &c = GetParam();
    const std::string &good = c.left_broken ? right : left;
    const std::string &bad = c.left_broken ? left : right;
    WriteFile(good, RawSamples({1, 2, 3}));
    if (c.broken == Broken::Directory) {
        fs::create_directory(FromUtf8(bad));
    } else if (c.broken == Broken::Fifo) {
#ifndef _WIN32
        ASSERT_EQ(mkfifo(bad.c_str(), 0644), 0);
#endif
    }

    for (const bool earlier : {false, true}) {
        if (earlier)
            WriteFile(output, Bytes{'o', 'l', 'd'});
        const PairOutcome outcome = ConvertPair(left, right);
        EXPECT_FALSE(outcome.converted);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.result.frames, -1); // not written on failure
        std::vector<std::string> expected = {ToUtf8(FromUtf8(good).filename())};
        if (c.broken != Broken::Missing)
            expected.push_back(ToUtf8(FromUtf8(bad).filename()));
        if (earlier) {
            expected.push_back("Hall.stereo.16bit.wav");
            EXPECT_EQ(ReadFile(output), (Bytes{'o', 'l', 'd'}));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected);
    }
}

// The system's own messages: POSIX's texts, or those Windows gives for its own error numbers.
#ifdef _WIN32
const std::string NoSuchFile = quillon::platform::SystemErrorText(MissingFileError);
const std::string NotAFile = quillon::platform::SystemErrorText(FolderNotFileError);
#else
const std::string NoSuchFile = std::strerror(ENOENT);
const std::string NotAFile = std::strerror(EISDIR);
#endif

INSTANTIATE_TEST_SUITE_P(Sources, StereoFailureTest,
                         ::testing::Values(FailureCase{true, Broken::Missing, NoSuchFile},
                                           FailureCase{false, Broken::Missing, NoSuchFile},
                                           FailureCase{true, Broken::Directory, NotAFile},
                                           FailureCase{false, Broken::Directory, NotAFile}));

#ifndef _WIN32 // FIFOs
INSTANTIATE_TEST_SUITE_P(Fifos, StereoFailureTest,
                         ::testing::Values(FailureCase{true, Broken::Fifo, "Not a regular file"},
                                           FailureCase{false, Broken::Fifo, "Not a regular file"}));
#endif

// ---------------------------------------------------------------------------------------------
// Names

TEST(StereoNames, TheOutputIsNamedAfterTheLeftSourcesStem) {
    const std::pair<std::string, std::string> cases[] = {
        {"/ir/Hall.L", "/ir/Hall.stereo.16bit.wav"},
        {"/ir/Hall.l", "/ir/Hall.stereo.16bit.wav"},
        {"Hall.L", "Hall.stereo.16bit.wav"},
        {"/ir/Big Hall.2.L", "/ir/Big Hall.2.stereo.16bit.wav"},
        {"/ir/Hall.left", "/ir/Hall.left.stereo.16bit.wav"},
        {"/ir/.L", "/ir/.L.stereo.16bit.wav"},
        {"/ir.L/x", "/ir.L/x.stereo.16bit.wav"},
    };
    for (const auto &[left, expected] : cases)
        EXPECT_EQ(quillon::StereoOutputPath(left), expected) << left;
}

struct PairsCase {
    std::vector<std::string> paths;
    std::vector<std::pair<size_t, size_t>> pairs; // left, right
};

class FindPairsTest : public ::testing::TestWithParam<PairsCase> {};

TEST_P(FindPairsTest, FindsEachPairOnceInListOrder) {
    std::vector<std::pair<size_t, size_t>> found;
    for (const auto &pair : quillon::FindSourcePairs(GetParam().paths))
        found.emplace_back(pair.left, pair.right);
    EXPECT_EQ(found, GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FindPairsTest,
    ::testing::Values(PairsCase{{"/d/a.L", "/d/a.R", "/d/b.L"}, {{0, 1}}},
                      PairsCase{{"/d/b.r", "/d/b.L", "/d/a.l", "/d/a.R"}, {{1, 0}, {2, 3}}},
                      PairsCase{{"/d/a.L", "/d/b.R", "/e/a.R", "/d/a.LR"}, {}},
                      PairsCase{{"/d/a.L", "/d/a.l", "/d/a.R", "/d/a.r"}, {{0, 2}}},
                      PairsCase{{"/d/.L", "/d/.R", "/d/x.wav", "/d/A.L", "/d/a.R"}, {}},
                      PairsCase{{}, {}}));

TEST(StereoNames, ChannelOfReadsTheLastLetterInEitherCase) {
    EXPECT_EQ(quillon::ChannelOf("/d/Hall.L"), quillon::SourceChannel::Left);
    EXPECT_EQ(quillon::ChannelOf("/d/Hall.l"), quillon::SourceChannel::Left);
    EXPECT_EQ(quillon::ChannelOf("Hall.R"), quillon::SourceChannel::Right);
    EXPECT_EQ(quillon::ChannelOf("/d/Hall.r"), quillon::SourceChannel::Right);
    EXPECT_EQ(quillon::ChannelOf("/d/Hall.S"), quillon::SourceChannel::None);
    EXPECT_EQ(quillon::ChannelOf("/d.L/"), quillon::SourceChannel::None);
    EXPECT_EQ(quillon::ChannelOf("/d/.L"), quillon::SourceChannel::None);
}

} // namespace
