// Conversion engine: raw 24-bit big-endian mono samples -> 16-bit mono 44100 Hz WAV, and an L/R
// pair of them -> one 16-bit stereo 44100 Hz WAV.
#pragma once

#include <cstdint>

inline constexpr int32_t SampleBits = 16;
inline constexpr int32_t SampleRate = 44100;
inline constexpr int32_t ChannelCount = 1;

// error_text: the caller's 1024-byte buffer; written only on failure.
int ConvertRawFile(const char *path, char *error_text);
// Joins the pair into "<stem>.stereo.16bit.wav" beside the left source ("Hall.L" + "Hall.R" give
// "Hall.stereo.16bit.wav"), left then right in each frame; the shorter channel is padded with
// silence. Same status and error text conventions as ConvertRawFile.
int ConvertRawPair(const char *left_path, const char *right_path, char *error_text);
int WriteWaveFile(const int16_t *samples, int32_t count, const char *source_path);
