// Tests of the output formats: 16 and 24 bits at any sample rate, mono and stereo, byte for byte
// and through an independent reader (libsndfile, where it is at hand); the formats refused and the
// sizes too large for each.
#include "engine/engine.h"
#include "engine/format.h"
#include "engine/platform.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#ifdef QUILLON_TEST_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace testsupport;
using quillon::OutputFormat;
using quillon::PaddedChannel;

namespace {

// 24-bit values for the samples of one channel.
using Values = std::vector<int32_t>;

// The WAV file that the channels' 24-bit values must become in `format`: 16 bits keep each
// value's two high bytes, 24 bits all three; frames interleaved, a shorter channel padded with
// silence. Built from the values, not from the source bytes.
Bytes ExpectedWave(const std::vector<Values> &channels, const OutputFormat &format) {
    size_t frames = 0;
    for (const Values &channel : channels)
        frames = std::max(frames, channel.size());
    Bytes b = WaveHeader(static_cast<uint32_t>(frames), static_cast<uint16_t>(channels.size()),
                         format.bits, static_cast<uint32_t>(format.rate));
    for (size_t i = 0; i < frames; ++i)
        for (const Values &channel : channels) {
            const int32_t value = i < channel.size() ? channel[i] : 0;
            const auto u = static_cast<uint32_t>(format.bits == 16 ? value >> 8 : value);
            for (int byte = 0; byte < format.bits / 8; ++byte)
                b.push_back(static_cast<uint8_t>(u >> (8 * byte)));
        }
    return b;
}

struct Converted {
    quillon::Error error;
    quillon::ConversionResult result;
};

Converted Convert(const std::vector<std::string> &sources, const OutputFormat &format) {
    quillon::Conversion conversion;
    conversion.sources = sources;
    conversion.format = format;
    Converted converted;
    converted.result.frames = -1;
    converted.error = quillon::Convert(conversion, &converted.result);
    return converted;
}

std::string Describe(const quillon::Error &error) {
    return error ? quillon::ErrorText(error) : "no error";
}

// ---------------------------------------------------------------------------------------------
// Every format and shape, byte for byte and as libsndfile reads it

struct FormatCase {
    std::string name;
    OutputFormat format;
    std::vector<SampleValues> channels; // one: a mono file; two: a pair
    std::vector<Bytes> extra = {}; // trailing bytes of each source that make up no whole sample
    PaddedChannel padded = PaddedChannel::None;
    int64_t padded_samples = 0;
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.name;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {
  protected:
    TempDir dir;
};

TEST_P(FormatTest, WritesTheExactFileAnIndependentReaderSees) {
    const FormatCase &c = GetParam();
    std::vector<Values> channels;
    for (const SampleValues &values : c.channels)
        channels.push_back(values.Get());
    const char *const names[] = {"Hall.L", "Hall.R"};
    std::vector<std::string> sources, entries;
    for (size_t i = 0; i < channels.size(); ++i) {
        Bytes bytes = RawSamples(channels[i]);
        if (i < c.extra.size())
            bytes.insert(bytes.end(), c.extra[i].begin(), c.extra[i].end());
        sources.push_back(dir / names[i]);
        entries.push_back(names[i]);
        WriteFile(sources.back(), bytes);
    }
    const bool stereo = channels.size() == 2;
    const std::string suffix = c.format.bits == 24 ? ".24bit.wav" : ".16bit.wav";
    const std::string output_name = (stereo ? "Hall.stereo" : "Hall.L") + suffix;

    const Converted converted = Convert(sources, c.format);
    ASSERT_FALSE(converted.error) << Describe(converted.error);
    size_t frames = 0;
    for (const Values &channel : channels)
        frames = std::max(frames, channel.size());
    EXPECT_EQ(converted.result.output, dir / output_name);
    EXPECT_EQ(converted.result.frames, static_cast<int64_t>(frames));
    EXPECT_EQ(converted.result.padded, c.padded);
    EXPECT_EQ(converted.result.padded_samples, c.padded_samples);
    const std::string output = dir / output_name;
    EXPECT_TRUE(ReadFile(output) == ExpectedWave(channels, c.format));
    entries.push_back(output_name);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(dir.entries(), entries);

#ifdef QUILLON_TEST_SNDFILE // where libsndfile is at hand (Linux)
    SF_INFO info{};
    SNDFILE *file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format,
              SF_FORMAT_WAV | (c.format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16));
    EXPECT_EQ(info.samplerate, c.format.rate);
    EXPECT_EQ(info.channels, static_cast<int>(channels.size()));
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames));
    // libsndfile gives every sample as a 32-bit value, the file's bits the highest.
    std::vector<int> samples(channels.size() * (frames + 1));
    EXPECT_EQ(sf_readf_int(file, samples.data(), static_cast<sf_count_t>(frames + 1)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
    for (size_t i = 0; i < frames; ++i)
        for (size_t ch = 0; ch < channels.size(); ++ch) {
            const int32_t value = i < channels[ch].size() ? channels[ch][i] : 0;
            const int64_t expected =
                c.format.bits == 24 ? int64_t{value} * 256 : int64_t{value >> 8} * 65536;
            ASSERT_EQ(samples[i * channels.size() + ch], expected)
                << "frame " << i << ", channel " << ch;
        }
#endif
}

const OutputFormat Bits16{16, 44100}, Bits24{24, 44100};

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        FormatCase{"Mono16", Bits16, {{0x123456, -1, 0x7FFFFF, -0x800000}}},
        FormatCase{"Mono24", Bits24, {{0x123456, -1, 0x7FFFFF, -0x800000, 0x0000FF, -0x7FFF01}}},
        FormatCase{
            "Mono24At48000TwoTrailingBytes", {24, 48000}, {{0x010203, 0x7F0080}}, {{0xAA, 0xBB}}},
        FormatCase{"Mono16At768000", {16, 768000}, {{0x00FF80, -0x100}}, {{0x01}}},
        FormatCase{"Mono24At1000", {24, 1000}, {{0x654321}}},
        FormatCase{"Mono24Empty", Bits24, {{}}},
        FormatCase{"Mono24OnlyTwoBytes", {24, 96000}, {{}}, {{0x12, 0x34}}},
        FormatCase{"Mono24ManyBlocks", Bits24, {SampleValues::Random(400001, 1)}, {{0x5A}}},
        FormatCase{"Mono16At22050ManyBlocks", {16, 22050}, {SampleValues::Random(700000, 2)}},
        FormatCase{"Stereo24Even", Bits24, {{0x123456, -1}, {0x7FFFFF, -0x800000}}},
        FormatCase{"Stereo24LeftShorter",
                   Bits24,
                   {{0x010203}, {0x040506, 0x070809, -2}},
                   {},
                   PaddedChannel::Left,
                   2},
        FormatCase{"Stereo24RightShorterBothWithTrailingBytes",
                   {24, 88200},
                   {{0x7F0000, -0x100, 0x00FF80}, {-0x7FFF01}},
                   {{0xAA, 0xBB}, {0xCC}},
                   PaddedChannel::Right,
                   2},
        FormatCase{"Stereo24BothEmpty", Bits24, {{}, {}}, {{0x01, 0x02}, {}}},
        FormatCase{"Stereo16At96000LeftEmpty",
                   {16, 96000},
                   {{}, {0x123456, 0x654321}},
                   {{0x99}, {}},
                   PaddedChannel::Left,
                   2},
        FormatCase{"Stereo24ManyBlocksUneven",
                   {24, 192000},
                   {SampleValues::Random(300000, 3), SampleValues::Random(250001, 4)},
                   {{}, {0x77, 0x66}},
                   PaddedChannel::Right,
                   49999},
        FormatCase{"Stereo24AtTheHighestRateManyBlocksEven",
                   {24, 768000},
                   {SampleValues::Random(333333, 5), SampleValues::Random(333333, 6)}}),
    [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Literal files, every header field written out

struct LiteralCase {
    std::string name;
    OutputFormat format;
    std::vector<Bytes> sources; // Hall.L, then Hall.R for a pair
    Bytes expected;
};

void PrintTo(const LiteralCase &c, std::ostream *os) {
    *os << c.name;
}

class LiteralTest : public ::testing::TestWithParam<LiteralCase> {
  protected:
    TempDir dir;
};

TEST_P(LiteralTest, WritesTheseBytes) {
    const LiteralCase &c = GetParam();
    std::vector<std::string> sources = {dir / "Hall.L", dir / "Hall.R"};
    sources.resize(c.sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        WriteFile(sources[i], c.sources[i]);
    const Converted converted = Convert(sources, c.format);
    ASSERT_FALSE(converted.error) << Describe(converted.error);
    EXPECT_EQ(ReadFile(converted.result.output), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LiteralTest,
    ::testing::Values(
        // One 24-bit sample at 44100 Hz: byte rate 132300, block align 3.
        LiteralCase{"Mono24",
                    {24, 44100},
                    {{0x12, 0x34, 0x56}},
                    {0x52, 0x49, 0x46, 0x46, 0x27, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                     0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                     0x44, 0xAC, 0x00, 0x00, 0xCC, 0x04, 0x02, 0x00, 0x03, 0x00, 0x18, 0x00,
                     0x64, 0x61, 0x74, 0x61, 0x03, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12}},
        // Two samples and a trailing byte at 48000 Hz: byte rate 144000.
        LiteralCase{"Mono24At48000",
                    {24, 48000},
                    {{0x80, 0x00, 0x01, 0xFE, 0xDC, 0xBA, 0x42}},
                    {0x52, 0x49, 0x46, 0x46, 0x2A, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66,
                     0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0xBB,
                     0x00, 0x00, 0x80, 0x32, 0x02, 0x00, 0x03, 0x00, 0x18, 0x00, 0x64, 0x61, 0x74,
                     0x61, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x80, 0xBA, 0xDC, 0xFE}},
        // 16 bits at 96000 Hz: byte rate 192000, block align 2.
        LiteralCase{"Mono16At96000",
                    {16, 96000},
                    {{0x12, 0x34, 0x56}},
                    {0x52, 0x49, 0x46, 0x46, 0x26, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                     0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                     0x00, 0x77, 0x01, 0x00, 0x00, 0xEE, 0x02, 0x00, 0x02, 0x00, 0x10, 0x00,
                     0x64, 0x61, 0x74, 0x61, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12}},
        // A 24-bit pair, the right channel one sample short and padded: byte rate 264600,
        // block align 6.
        LiteralCase{"Stereo24RightPadded",
                    {24, 44100},
                    {{0x12, 0x34, 0x56, 0x65, 0x43, 0x21}, {0xFF, 0xFE, 0x00, 0x07}},
                    {0x52, 0x49, 0x46, 0x46, 0x30, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                     0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                     0x44, 0xAC, 0x00, 0x00, 0x98, 0x09, 0x04, 0x00, 0x06, 0x00, 0x18, 0x00,
                     0x64, 0x61, 0x74, 0x61, 0x0C, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x00,
                     0xFE, 0xFF, 0x21, 0x43, 0x65, 0x00, 0x00, 0x00}},
        // An empty 24-bit pair at 8000 Hz: the bare header.
        LiteralCase{"Stereo24Empty",
                    {24, 8000},
                    {{}, {0x01}},
                    {0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
                     0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                     0x02, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x06,
                     0x00, 0x18, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00}}),
    [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Formats refused, sizes too large, a stop

class FormatRefusedTest : public ::testing::TestWithParam<OutputFormat> {};

TEST_P(FormatRefusedTest, IsInvalidAndWritesNothing) {
    TempDir dir;
    WriteFile(dir / "Hall.L", RawSamples({1}));
    EXPECT_FALSE(quillon::IsValidFormat(GetParam()));
    const Converted converted = Convert({dir / "Hall.L"}, GetParam());
    EXPECT_EQ(converted.error.code, quillon::platform::InvalidArgumentError);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"Hall.L"});
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRefusedTest,
                         ::testing::Values(OutputFormat{8, 44100}, OutputFormat{32, 44100},
                                           OutputFormat{0, 44100}, OutputFormat{16, 999},
                                           OutputFormat{24, 768001}, OutputFormat{24, 0},
                                           OutputFormat{16, -44100}));

TEST(FormatValid, TheLimitsAreValid) {
    for (const int bits : {16, 24})
        for (const int rate : {quillon::MinSampleRate, 44100, quillon::MaxSampleRate})
            EXPECT_TRUE(quillon::IsValidFormat({bits, rate})) << bits << " bits " << rate;
}

// One frame more than a format can hold is refused before anything is written, for mono and
// stereo: 24-bit files hold two thirds of the frames of 16-bit ones.
TEST(FormatLimits, OneFrameTooManyIsRefused) {
    TempDir dir;
    const std::string left = dir / "Big.L", right = dir / "Big.R";
    WriteFile(right, RawSamples({1}));
    for (const OutputFormat &format : {Bits16, Bits24}) {
        for (const int channels : {1, 2}) {
            const int64_t frames = quillon::MaxFrameCount(format, channels);
            EXPECT_EQ(frames, (int64_t{UINT32_MAX} - 36) / (channels * format.bits / 8));
            MakeSparseFile(left, 3 * (frames + 1));
            const std::vector<std::string> sources =
                channels == 1 ? std::vector<std::string>{left} : std::vector{left, right};
            const Converted converted = Convert(sources, format);
            EXPECT_EQ(converted.error.code, quillon::platform::FileTooLargeError)
                << format.bits << " bits, " << channels;
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Big.L", "Big.R"}));
        }
    }
}

TEST(FormatStop, AStopPartWayLeavesNothingAndKeepsTheEarlierOutput) {
    TempDir dir;
    const std::string left = dir / "Hall.L", right = dir / "Hall.R";
    WriteFile(left, RawSamples(RandomValues(1'000'000, 7)));
    WriteFile(right, RawSamples(RandomValues(10, 8)));
    for (const OutputFormat &format : {Bits16, Bits24}) {
        for (const std::vector<std::string> &sources :
             {std::vector<std::string>{left}, std::vector{left, right}}) {
            const std::string output = sources.size() == 1
                                           ? quillon::MonoOutputPath(left, format)
                                           : quillon::StereoOutputPath(left, format);
            WriteFile(output, Bytes{'o', 'l', 'd'});
            std::atomic<bool> stop{false};
            uint64_t read = 0;
            quillon::Conversion conversion;
            conversion.sources = sources;
            conversion.format = format;
            conversion.stop = &stop;
            conversion.progress = [&](uint64_t bytes) {
                read += bytes;
                stop = true;
            };
            const quillon::Error error = quillon::Convert(conversion, nullptr);
            EXPECT_TRUE(error.Is(quillon::Failure::Stopped)) << Describe(error);
            EXPECT_LT(read, uint64_t{3'000'000}); // stopped before the end
            EXPECT_EQ(ReadFile(output), (Bytes{'o', 'l', 'd'}));
            std::remove(output.c_str());
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Hall.L", "Hall.R"}));
        }
    }
}

} // namespace
