// Reads a raw source of 24-bit big-endian samples, keeps the top 16 bits of each and hands them
// to the WAV writer.
#include "convert.h"
#include "format.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;

namespace {

// Samples converted per read from the source stream.
constexpr size_t BlockSamples = 64 * 1024;

void SetError(char *error_text, const char *message) {
    if (error_text != nullptr)
        std::snprintf(error_text, ErrorTextSize, "%s", message);
}

// The runtime's message for `error`; `fallback` where the runtime left no error number.
void SetSystemError(char *error_text, int error, const char *fallback) {
    SetError(error_text, error != 0 ? std::strerror(error) : fallback);
}

struct FreeDeleter {
    void operator()(int16_t *p) const { std::free(p); }
};
using SampleBuffer = std::unique_ptr<int16_t[], FreeDeleter>;

// The zero-initialised buffer of all samples. Large buffers are asked to use huge pages where the
// system has them: touching hundreds of megabytes of fresh memory page by page costs more than
// converting the samples. Small ones come from the heap, which reuses memory from one
// conversion to the next.
SampleBuffer AllocateSamples(size_t count) {
    SampleBuffer samples(static_cast<int16_t *>(std::calloc(count, sizeof(int16_t))));
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HugePage = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(samples.get());
    const uintptr_t first = (begin + HugePage - 1) / HugePage * HugePage;
    const uintptr_t last = (begin + count * sizeof(int16_t)) / HugePage * HugePage;
    if (samples != nullptr && last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // only a hint
#endif
    return samples;
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

const char NotARegularFile[] = "Not a regular file";

// The error number that refuses a source of this type: EISDIR for a folder, none (0) for other
// things that are not regular files, such as FIFOs and devices.
int IrregularFileError(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : 0;
}

// Opens a regular file for reading without ever blocking on a FIFO or a device that took its
// place after it was inspected. On failure sets errno (0 for a file that is not regular).
FILE *OpenRegularFile(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    int error = 0;
    if (fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = IrregularFileError(status.st_mode);
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    else if (FILE *file = fdopen(fd, "rb"))
        return file;
    else
        error = errno;
    close(fd);
    errno = error;
    return nullptr;
}

// The sample's two high bytes, read as a signed 16-bit value: the 24-bit value shifted right by
// 8 bits, sign kept, the low byte discarded.
inline int16_t Reduce(const unsigned char *sample) {
    return static_cast<int16_t>(static_cast<uint16_t>(sample[0] << 8 | sample[1]));
}

// On x86-64 the loop is also compiled for vector units with byte shuffles, picked at load time;
// those versions are several times faster than the baseline one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUILLON_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define QUILLON_VECTOR_CLONES
#endif

QUILLON_VECTOR_CLONES
void ReduceBlock(const unsigned char *in, int16_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = Reduce(in + i * SourceBytesPerSample);
}

} // namespace

int ConvertRawFile(const char *path, char *error_text) {
    if (path == nullptr) {
        SetSystemError(error_text, EINVAL, nullptr);
        return StatusFailed;
    }

    struct stat status {};
    if (stat(path, &status) != 0) {
        SetSystemError(error_text, errno, "Cannot read the file's status");
        return StatusFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        SetSystemError(error_text, IrregularFileError(status.st_mode), NotARegularFile);
        return StatusFailed;
    }

    const int64_t count = static_cast<int64_t>(status.st_size) / SourceBytesPerSample;
    if (count > MaxSampleCount) {
        SetSystemError(error_text, EFBIG, nullptr);
        return StatusFailed;
    }

    const SampleBuffer samples = AllocateSamples(static_cast<size_t>(count));
    if (samples == nullptr && count > 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Alloc mem %" PRId64 " bytes failed\n",
                      count * static_cast<int64_t>(sizeof(int16_t)));
        SetError(error_text, message);
        return StatusFailed;
    }

    InputFile source(OpenRegularFile(path));
    if (source == nullptr) {
        SetSystemError(error_text, errno, NotARegularFile);
        return StatusFailed;
    }

    const auto block =
        std::make_unique_for_overwrite<unsigned char[]>(BlockSamples * SourceBytesPerSample);
    for (int64_t done = 0; done < count;) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(BlockSamples, count - done));
        errno = 0;
        const size_t got = std::fread(block.get(), SourceBytesPerSample, wanted, source.get());
        if (got != wanted) {
            if (std::ferror(source.get()))
                SetSystemError(error_text, errno, "Read error");
            else
                SetError(error_text, "Unexpected end of file");
            return StatusFailed;
        }
        ReduceBlock(block.get(), samples.get() + done, got);
        done += static_cast<int64_t>(got);
    }

    errno = 0;
    if (WriteWaveFile(samples.get(), static_cast<int32_t>(count), path) != StatusOk) {
        SetSystemError(error_text, errno, "Cannot write the output file");
        return StatusFailed;
    }
    return StatusOk;
}
