// Writes 16-bit mono samples as a RIFF/WAVE file next to their source.
#include "engine/commit.h"
#include "engine/convert.h"
#include "engine/format.h"
#include "engine/platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <string>

using namespace quillon;
using quillon::platform::OutputFile;

namespace {

Error WriteSamples(OutputFile &output, const int16_t *samples, int32_t count) {
    if (count == 0)
        return {}; // `samples` may be null then
    if constexpr (std::endian::native == std::endian::little) {
        return output.Write(samples, static_cast<size_t>(count) * BytesPerSample);
    } else {
        std::array<unsigned char, 64 * 1024> block;
        const size_t per_block = block.size() / BytesPerSample;
        for (size_t done = 0; done < static_cast<size_t>(count);) {
            const size_t n = std::min(per_block, static_cast<size_t>(count) - done);
            for (size_t i = 0; i < n; ++i) {
                const auto sample = static_cast<uint16_t>(samples[done + i]);
                block[2 * i] = static_cast<unsigned char>(sample);
                block[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
            }
            if (const Error error = output.Write(block.data(), n * BytesPerSample))
                return error;
            done += n;
        }
        return {};
    }
}

} // namespace

int WriteWaveFile(const int16_t *samples, int32_t count, const char *source_path) {
    if (source_path == nullptr || count < 0 || (count > 0 && samples == nullptr)) {
        errno = EINVAL;
        return StatusFailed;
    }
    if (count > MaxSampleCount) {
        errno = EFBIG;
        return StatusFailed;
    }

    const uint32_t data_length = static_cast<uint32_t>(count) * ChannelCount * BytesPerSample;
    unsigned char header[WaveHeaderSize];
    FillWaveHeader(header, OutputFormat{}, ChannelCount, data_length);

    // Written into a file that takes the output name only once complete: a failure never leaves
    // a truncated file under the output name, nor destroys an earlier one.
    OutputFile output;
    Error error = output.Create(std::string(source_path) + OutputSuffix);
    if (!error)
        error = output.Write(header, sizeof header);
    if (!error)
        error = WriteSamples(output, samples, count);
    if (!error)
        error = CommitOutputs({&output}, nullptr).front();
    if (error) {
        output.Abandon();
        errno = error.code > 0 ? error.code : EIO;
        return StatusFailed;
    }
    return StatusOk;
}
