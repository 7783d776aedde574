// Conversion engine: raw 24-bit big-endian mono samples -> 16-bit mono 44100 Hz WAV.
#pragma once

#include <cstdint>

inline constexpr int32_t SampleBits = 16;
inline constexpr int32_t SampleRate = 44100;
inline constexpr int32_t ChannelCount = 1;

// error_text: the caller's 1024-byte buffer; written only on failure.
int ConvertRawFile(const char *path, char *error_text);
int WriteWaveFile(const int16_t *samples, int32_t count, const char *source_path);
