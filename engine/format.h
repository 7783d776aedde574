// Facts about the output format and the engine's limits, shared by the engine and its callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert.h"

namespace quillon {

// Appended to the whole source path to name the output file.
inline constexpr const char OutputSuffix[] = ".16bit.wav";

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

} // namespace quillon
