// The engine's entry for its front ends: one conversion (a source into a mono file, or an L/R
// pair into a stereo file) in any output format, reporting its progress and stopping when asked.
// ConvertRawFile, ConvertRawPair and WriteWaveFile (convert.h) are built on it.
#pragma once

#include "engine/error.h"
#include "engine/format.h"
#include "engine/pair.h"
#include "engine/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

// The output of a mono conversion: the whole source path with the format's suffix appended.
std::string MonoOutputPath(const std::string &source, const OutputFormat &format);

struct Conversion {
    // One source (a mono file) or two (left and right: a stereo file).
    std::vector<std::string> sources;
    OutputFormat format;
    // Checked before each block is read: once true, the conversion ends with Failure::Stopped,
    // leaving nothing behind.
    const std::atomic<bool> *stop = nullptr;
    // Called on the converting thread with the number of source bytes just read.
    std::function<void(uint64_t bytes)> progress;
    // When set, a successful conversion leaves its output here, complete but neither synced nor
    // named, for the caller to commit together with others (CommitOutputs).
    std::unique_ptr<platform::OutputFile> *uncommitted = nullptr;
};

struct ConversionResult {
    std::string output;                         // the output's path
    int64_t frames = 0;                         // frames written
    PaddedChannel padded = PaddedChannel::None; // stereo: the shorter channel, if any
    int64_t padded_samples = 0;                 // samples of silence appended to it
};

// Converts, writing the output only once it is complete and synced; `result` (may be null) is
// filled on success, its `output` always.
Error Convert(const Conversion &conversion, ConversionResult *result);

// Writes the error's text into a caller's error text buffer of ErrorTextSize bytes.
void SetErrorText(char *error_text, const Error &error);

} // namespace quillon
