// Writes 16-bit mono samples as a RIFF/WAVE file next to their source.
#include "convert.h"
#include "format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace quillon;

namespace {

void PutLe16(unsigned char *p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(unsigned char *p, uint32_t value) {
    PutLe16(p, value & 0xFFFF);
    PutLe16(p + 2, value >> 16);
}

void PutTag(unsigned char *p, const char (&tag)[5]) {
    std::copy(tag, tag + 4, p);
}

// Creates a new, empty file in `dir` (empty: the current directory) with the permissions a plain
// create would give it, and opens it as a binary output stream. Sets errno and returns nullptr on
// failure.
FILE *CreateTempFile(const std::string &dir, std::string &temp_path) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto seed =
        static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid());
    for (unsigned long attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".quillon-%08lx.part",
                      (seed + attempt * 7919) & 0xFFFFFFFF);
        temp_path = dir + name;
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE *file = fdopen(fd, "wb");
        if (file == nullptr) {
            const int error = errno;
            close(fd);
            unlink(temp_path.c_str());
            errno = error;
        }
        return file;
    }
    return nullptr;
}

bool WriteSamples(FILE *file, const int16_t *samples, int32_t count) {
    if (count == 0)
        return true; // `samples` may be null then
    if constexpr (std::endian::native == std::endian::little) {
        return std::fwrite(samples, BytesPerSample, static_cast<size_t>(count), file) ==
               static_cast<size_t>(count);
    } else {
        std::array<unsigned char, 64 * 1024> block;
        const size_t per_block = block.size() / BytesPerSample;
        for (size_t done = 0; done < static_cast<size_t>(count);) {
            const size_t n = std::min(per_block, static_cast<size_t>(count) - done);
            for (size_t i = 0; i < n; ++i)
                PutLe16(&block[i * 2], static_cast<uint16_t>(samples[done + i]));
            if (std::fwrite(block.data(), BytesPerSample, n, file) != n)
                return false;
            done += n;
        }
        return true;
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
    errno = 0;

    const uint32_t data_length = static_cast<uint32_t>(count) * ChannelCount * BytesPerSample;
    std::array<unsigned char, FormatBlockSize> format{};
    PutTag(&format[0], "RIFF");
    PutLe32(&format[4], static_cast<uint32_t>(FormatBlockSize) + data_length);
    PutTag(&format[8], "WAVE");
    PutTag(&format[12], "fmt ");
    PutLe32(&format[16], 16);
    PutLe16(&format[20], 1); // PCM
    PutLe16(&format[22], ChannelCount);
    PutLe32(&format[24], SampleRate);
    PutLe32(&format[28], ChannelCount * (SampleBits / 8) * SampleRate);
    PutLe16(&format[32], (ChannelCount * SampleBits) / 8);
    PutLe16(&format[34], SampleBits);
    std::array<unsigned char, DataHeaderSize> data_header{};
    PutTag(&data_header[0], "data");
    PutLe32(&data_header[4], data_length);

    const std::string output = std::string(source_path) + OutputSuffix;
    const auto slash = output.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : output.substr(0, slash + 1);

    // The samples go to a temporary file beside the output, which replaces the output only once
    // it is complete: a failure never leaves a truncated file under the output name, nor destroys
    // an earlier one.
    std::string temp_path;
    FILE *file = CreateTempFile(dir, temp_path);
    if (file == nullptr)
        return StatusFailed;
    bool ok = std::fwrite(format.data(), format.size(), 1, file) == 1 &&
              std::fwrite(data_header.data(), data_header.size(), 1, file) == 1 &&
              WriteSamples(file, samples, count) && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp_path.c_str(), output.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp_path.c_str());
        errno = error;
        return StatusFailed;
    }
    return StatusOk;
}
