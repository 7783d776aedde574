// Facts about the output format and the engine's limits, shared by the engine and its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/convert.h"

namespace quillon {

// Appended to the whole source path to name the 16-bit output file.
inline constexpr const char OutputSuffix[] = ".16bit.wav";

// The characters that end a folder's name in a path.
#ifdef _WIN32
inline constexpr const char PathSeparators[] = "\\/";
#else
inline constexpr const char PathSeparators[] = "/";
#endif

// Size of the caller's error text buffer.
inline constexpr std::size_t ErrorTextSize = 1024;

inline constexpr int StatusOk = 0;
inline constexpr int StatusFailed = 255;

inline constexpr int32_t BytesPerSample = SampleBits / 8;
inline constexpr std::size_t SourceBytesPerSample = 3;

// RIFF header (36 bytes: RIFF header and format chunk) plus data chunk header (8 bytes).
inline constexpr std::size_t FormatBlockSize = 36;
inline constexpr std::size_t DataHeaderSize = 8;
inline constexpr std::size_t WaveHeaderSize = FormatBlockSize + DataHeaderSize;

// The RIFF chunk size (36 + data length) is a 32-bit field: this many samples still fit.
inline constexpr int64_t MaxSampleCount =
    (int64_t{UINT32_MAX} - int64_t{FormatBlockSize}) / (int64_t{ChannelCount} * BytesPerSample);

static_assert(MaxSampleCount == 2147483629);
static_assert(MaxSampleCount <= INT32_MAX);

// The same limit for stereo frames of two 16-bit samples.
inline constexpr int64_t MaxStereoFrameCount =
    (int64_t{UINT32_MAX} - int64_t{FormatBlockSize}) / (2 * BytesPerSample);

// What an output file holds: 16-bit samples (the source's two high bytes) or 24-bit ones (every
// source bit), labelled with a sample rate. The sources carry no rate of their own.
struct OutputFormat {
    int bits = SampleBits; // 16 or 24
    int rate = SampleRate; // 1000 to 768000

    int BytesPerSample() const { return bits / 8; }
    bool operator==(const OutputFormat &) const = default;
};

inline constexpr int MinSampleRate = 1000;
inline constexpr int MaxSampleRate = 768000;

// Whether the engine can write this format.
bool IsValidFormat(const OutputFormat &format);

// ".16bit.wav" or ".24bit.wav".
std::string OutputSuffixOf(const OutputFormat &format);

// The most frames of `channels` samples that a file of this format can hold.
int64_t MaxFrameCount(const OutputFormat &format, int channels);

// The 44-byte header of a PCM WAV file of this format with `channels` channels holding
// `data_length` bytes of samples.
void FillWaveHeader(unsigned char *header, const OutputFormat &format, uint16_t channels,
                    uint32_t data_length);

} // namespace quillon
