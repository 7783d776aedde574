// Streams raw sources of 24-bit big-endian samples into 16-bit WAV files: each block of the
// source is read, reduced to the top 16 bits of every sample and written, so memory stays the
// same whatever the source size.
#include "convert.h"
#include "format.h"
#include "output.h"
#include "stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;

namespace quillon::detail {

void SetError(char *error_text, const char *message) {
    if (error_text != nullptr)
        std::snprintf(error_text, ErrorTextSize, "%s", message);
}

void SetSystemError(char *error_text, int error, const char *fallback) {
    SetError(error_text, error != 0 ? std::strerror(error) : fallback);
}

namespace {

// Outputs up to SmallOutputLimit bytes (every impulse response) are read whole, reduced and
// written in one block on the calling thread. Larger ones go in blocks of OutputBlockBytes,
// written by a second thread while the next blocks are read and reduced. Blocks of 256 KiB stay
// in the processor's cache between the reduction and the write; larger ones measured slower.
constexpr size_t OutputBlockBytes = 256 << 10;
constexpr int WriterBlocks = 4;
constexpr size_t SmallOutputLimit = 1 << 20;

const char NotARegularFile[] = "Not a regular file";
const char UnexpectedEnd[] = "Unexpected end of file";

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeDeleter>;

Buffer Allocate(size_t size) {
    return Buffer(static_cast<unsigned char *>(std::malloc(std::max<size_t>(size, 1))));
}

// Reads exactly `size` bytes. Returns 0, an error number, or -1 when the file ends first.
int ReadExactly(int fd, unsigned char *buffer, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, buffer, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        if (n == 0)
            return -1;
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// On x86-64 the loops are also compiled for vector units with byte shuffles, picked at load
// time; those versions are several times faster than the baseline ones.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUILLON_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define QUILLON_VECTOR_CLONES
#endif

// Each sample keeps its two high bytes, stored low byte first: the 24-bit value shifted right by
// 8 bits, sign kept, the low byte discarded.
QUILLON_VECTOR_CLONES
void ReduceMono(const unsigned char *__restrict in, unsigned char *__restrict out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = in[3 * i + 1];
        out[2 * i + 1] = in[3 * i];
    }
}

// Left and right samples interleaved, left first in each frame. Each frame is composed as one
// 32-bit word, which the vector units do in fewer shuffles than four separate bytes.
QUILLON_VECTOR_CLONES
void ReduceStereo(const unsigned char *__restrict left, const unsigned char *__restrict right,
                  unsigned char *__restrict out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t l = uint32_t{left[3 * i + 1]} | uint32_t{left[3 * i]} << 8;
        const uint32_t r = uint32_t{right[3 * i + 1]} | uint32_t{right[3 * i]} << 8;
        uint32_t frame = l | r << 16;
        if constexpr (std::endian::native == std::endian::big)
            frame = __builtin_bswap32(frame);
        std::memcpy(out + 4 * i, &frame, sizeof frame);
    }
}

// Whether a second thread can run beside this one: on a single processor it only costs.
bool SeveralProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

// Blocks that the converting thread fills and hands over to be written: by a writer thread when
// there are several blocks, else at once by the caller.
class BlockWriter {
  public:
    BlockWriter(OutputFile &output, unsigned char *blocks, size_t block_size, int count)
        : output_(output), blocks_(blocks), block_size_(block_size), count_(count) {
        if (count_ > 1 && SeveralProcessors() &&
            pthread_create(&thread_, nullptr, &BlockWriter::Run, this) == 0)
            threaded_ = true;
    }
    ~BlockWriter() { Finish(); }
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // A block to fill, or nullptr once a write has failed.
    unsigned char *Next() {
        if (!threaded_)
            return error_ == 0 ? blocks_ : nullptr;
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return filled_ - written_ < count_ || error_ != 0; });
        return error_ == 0 ? Block(filled_) : nullptr;
    }

    // Hands over the block from Next with `size` bytes in it.
    void Put(size_t size) {
        if (!threaded_) {
            error_ = output_.Write(blocks_, size);
            return;
        }
        std::lock_guard lock(mutex_);
        sizes_[filled_ % count_] = size;
        ++filled_;
        ready_.notify_one();
    }

    // Waits until every block handed over is written; the first write error or 0.
    int Finish() {
        if (threaded_) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
                ready_.notify_one();
            }
            pthread_join(thread_, nullptr);
            threaded_ = false;
        }
        return error_;
    }

  private:
    unsigned char *Block(int64_t index) { return blocks_ + (index % count_) * block_size_; }

    static void *Run(void *self) {
        static_cast<BlockWriter *>(self)->WriteBlocks();
        return nullptr;
    }

    void WriteBlocks() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return written_ < filled_ || done_; });
            if (written_ == filled_)
                return;
            const int64_t index = written_;
            lock.unlock();
            const int error = error_ == 0 ? output_.Write(Block(index), sizes_[index % count_]) : 0;
            lock.lock();
            if (error != 0 && error_ == 0)
                error_ = error;
            ++written_;
            freed_.notify_one();
        }
    }

    OutputFile &output_;
    unsigned char *blocks_;
    size_t block_size_;
    int count_;
    bool threaded_ = false;
    pthread_t thread_{};
    std::mutex mutex_;
    std::condition_variable ready_, freed_;
    int64_t filled_ = 0, written_ = 0;
    size_t sizes_[WriterBlocks] = {};
    bool done_ = false;
    int error_ = 0;
};

} // namespace

Source::~Source() {
    if (fd >= 0)
        close(fd);
}

bool OpenSource(const char *path, Source &source, char *error_text) {
    if (path == nullptr) {
        SetSystemError(error_text, EINVAL, nullptr);
        return false;
    }
    source.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source.fd < 0) {
        SetSystemError(error_text, errno, "Cannot open the file");
        return false;
    }
    struct stat status {};
    if (fstat(source.fd, &status) != 0) {
        SetSystemError(error_text, errno, "Cannot read the file's status");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        SetSystemError(error_text, S_ISDIR(status.st_mode) ? EISDIR : 0, NotARegularFile);
        return false;
    }
    if (fcntl(source.fd, F_SETFL, fcntl(source.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetSystemError(error_text, errno, "Cannot read the file");
        return false;
    }
    source.count =
        static_cast<int64_t>(status.st_size) / static_cast<int64_t>(SourceBytesPerSample);
    return true;
}

int ConvertSources(Source *const *sources, int channels, int64_t frames,
                   const std::string &output_path, char *error_text) {
    const size_t frame_bytes = static_cast<size_t>(channels) * BytesPerSample;
    const uint64_t output_size = detail::HeaderSize + static_cast<uint64_t>(frames) * frame_bytes;
    const bool small = output_size <= SmallOutputLimit;
    const size_t block_size = small ? static_cast<size_t>(output_size) : OutputBlockBytes;
    const int block_count = small ? 1 : WriterBlocks;
    const size_t block_frames = (block_size - detail::HeaderSize) / frame_bytes;
    const size_t read_size = block_frames * SourceBytesPerSample;

    OutputFile output;
    if (const int error = output.Prepare(output_path); error != 0) {
        SetSystemError(error_text, error, "Cannot create the output file");
        return StatusFailed;
    }

    // One allocation for the output blocks and the read buffer of each channel.
    const size_t total = block_size * block_count + read_size * static_cast<size_t>(channels);
    const Buffer memory = Allocate(total);
    if (memory == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "Alloc mem %zu bytes failed\n", total);
        SetError(error_text, message);
        return StatusFailed;
    }
    unsigned char *const input = memory.get() + block_size * block_count;
    if (!small)
        for (int c = 0; c < channels; ++c)
            posix_fadvise(sources[c]->fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // The first block is read before the output file is opened: a short source fails at once
    // and a small one is read whole first.
    int read_error = 0, open_error = 0;
    BlockWriter writer(output, memory.get(), block_size, block_count);
    for (int64_t done = 0; done < frames || done == 0;) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(block_frames), frames - done));
        for (int c = 0; c < channels && read_error == 0; ++c) {
            unsigned char *in = input + c * read_size;
            const size_t have = static_cast<size_t>(
                std::clamp<int64_t>(sources[c]->count - done, 0, static_cast<int64_t>(n)));
            read_error = ReadExactly(sources[c]->fd, in, have * SourceBytesPerSample);
            std::memset(in + have * SourceBytesPerSample, 0, (n - have) * SourceBytesPerSample);
        }
        if (read_error != 0)
            break;
        if (done == 0 && (open_error = output.Open()) != 0)
            break;
        unsigned char *block = writer.Next();
        if (block == nullptr)
            break;
        size_t offset = 0;
        if (done == 0) {
            const uint64_t data_length = static_cast<uint64_t>(frames) * frame_bytes;
            detail::FillWaveHeader(block, static_cast<uint16_t>(channels),
                                   static_cast<uint32_t>(data_length));
            offset = detail::HeaderSize;
        }
        if (channels == 1)
            ReduceMono(input, block + offset, n);
        else
            ReduceStereo(input, input + read_size, block + offset, n);
        writer.Put(offset + n * frame_bytes);
        done += static_cast<int64_t>(n);
        if (frames == 0)
            break;
    }
    const int write_error = writer.Finish();
    if (read_error != 0) {
        SetSystemError(error_text, read_error > 0 ? read_error : 0, UnexpectedEnd);
        return StatusFailed;
    }
    if (open_error != 0) {
        SetSystemError(error_text, open_error, "Cannot create the output file");
        return StatusFailed;
    }
    if (write_error != 0) {
        SetSystemError(error_text, write_error, "Cannot write the output file");
        return StatusFailed;
    }
    if (const int error = output.Commit(); error != 0) {
        SetSystemError(error_text, error, "Cannot write the output file");
        return StatusFailed;
    }
    return StatusOk;
}

} // namespace quillon::detail

using namespace quillon::detail;

int ConvertRawFile(const char *path, char *error_text) {
    Source source;
    if (!OpenSource(path, source, error_text))
        return StatusFailed;
    if (source.count > MaxSampleCount) {
        SetSystemError(error_text, EFBIG, nullptr);
        return StatusFailed;
    }
    Source *const sources[] = {&source};
    return ConvertSources(sources, 1, source.count, std::string(path) + OutputSuffix, error_text);
}
