// Streams raw sources of 24-bit big-endian samples into WAV files: each block of the source is
// read, reduced to the output's sample width and written, so memory stays the same whatever the
// source size.
#include "engine/convert.h"
#include "engine/commit.h"
#include "engine/engine.h"
#include "engine/platform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace quillon {

using platform::OutputFile;
using platform::SourceFile;

namespace {

// Outputs up to SmallOutputLimit bytes (every impulse response) are read whole, reduced and
// written in one block on the calling thread. Larger ones go in blocks of OutputBlockBytes,
// written by a second thread while the next blocks are read and reduced. Blocks of 256 KiB stay
// in the processor's cache between the reduction and the write; larger ones measured slower.
constexpr size_t OutputBlockBytes = 256 << 10;
constexpr int WriterBlocks = 4;
constexpr size_t SmallOutputLimit = 1 << 20;
// Reads are no larger than this, so that a stop is seen and progress shown at least this often,
// even on a slow share.
constexpr size_t ReadPieceBytes = 384 << 10;

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeDeleter>;

Buffer Allocate(size_t size) {
    return Buffer(static_cast<unsigned char *>(std::malloc(std::max<size_t>(size, 1))));
}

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

// On x86-64 the loops are also compiled for vector units with byte shuffles, picked at load
// time; those versions are several times faster than the baseline ones.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define QUILLON_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define QUILLON_VECTOR_CLONES
#endif

// 16 bits: each sample keeps its two high bytes, stored low byte first: the 24-bit value shifted
// right by 8 bits, sign kept, the low byte discarded.
QUILLON_VECTOR_CLONES
void ReduceMono16(const unsigned char *__restrict in, unsigned char *__restrict out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = in[3 * i + 1];
        out[2 * i + 1] = in[3 * i];
    }
}

// Left and right samples interleaved, left first in each frame. Each frame is composed as one
// 32-bit word, which the vector units do in fewer shuffles than four separate bytes.
QUILLON_VECTOR_CLONES
void ReduceStereo16(const unsigned char *__restrict left, const unsigned char *__restrict right,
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

// 24 bits: every sample whole, its three bytes stored low byte first.
QUILLON_VECTOR_CLONES
void ReduceMono24(const unsigned char *__restrict in, unsigned char *__restrict out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[3 * i] = in[3 * i + 2];
        out[3 * i + 1] = in[3 * i + 1];
        out[3 * i + 2] = in[3 * i];
    }
}

QUILLON_VECTOR_CLONES
void ReduceStereo24(const unsigned char *__restrict left, const unsigned char *__restrict right,
                    unsigned char *__restrict out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[6 * i] = left[3 * i + 2];
        out[6 * i + 1] = left[3 * i + 1];
        out[6 * i + 2] = left[3 * i];
        out[6 * i + 3] = right[3 * i + 2];
        out[6 * i + 4] = right[3 * i + 1];
        out[6 * i + 5] = right[3 * i];
    }
}

// Blocks that the converting thread fills and hands over to be written: by a writer thread when
// there are several blocks, else at once by the caller.
class BlockWriter {
  public:
    BlockWriter(OutputFile &output, unsigned char *blocks, size_t block_size, int count)
        : output_(output), blocks_(blocks), block_size_(block_size), count_(count) {
        if (count_ > 1 && platform::SeveralProcessors()) {
            try {
                thread_ = std::thread(&BlockWriter::WriteBlocks, this);
            } catch (const std::system_error &) {
                // no thread: the blocks are written one at a time by the caller
            }
        }
    }
    ~BlockWriter() { Finish(); }
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // A block to fill, or nullptr once a write has failed.
    unsigned char *Next() {
        if (!thread_.joinable())
            return !error_ ? blocks_ : nullptr;
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return filled_ - written_ < count_ || error_; });
        return !error_ ? Block(filled_) : nullptr;
    }

    // Hands over the block from Next with `size` bytes in it.
    void Put(size_t size) {
        if (!thread_.joinable()) {
            error_ = output_.Write(blocks_, size);
            return;
        }
        std::lock_guard lock(mutex_);
        sizes_[filled_ % count_] = size;
        ++filled_;
        ready_.notify_one();
    }

    // The blocks handed over and not yet written are not wanted any more (a stop): they are
    // skipped, so that Finish waits at most for the write under way.
    void Drop() {
        std::lock_guard lock(mutex_);
        dropped_ = true;
    }

    // Waits until every block handed over is written; the first write error, if any.
    Error Finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
                ready_.notify_one();
            }
            thread_.join();
        }
        return error_;
    }

  private:
    unsigned char *Block(int64_t index) { return blocks_ + (index % count_) * block_size_; }

    void WriteBlocks() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return written_ < filled_ || done_; });
            if (written_ == filled_)
                return;
            const int64_t index = written_;
            const bool failed = static_cast<bool>(error_) || dropped_;
            lock.unlock();
            const Error error =
                failed ? Error{} : output_.Write(Block(index), sizes_[index % count_]);
            lock.lock();
            if (error && !error_)
                error_ = error;
            ++written_;
            freed_.notify_one();
        }
    }

    OutputFile &output_;
    unsigned char *blocks_;
    size_t block_size_;
    int count_;
    std::mutex mutex_;
    std::condition_variable ready_, freed_;
    int64_t filled_ = 0, written_ = 0;
    size_t sizes_[WriterBlocks] = {};
    bool done_ = false;
    bool dropped_ = false;
    Error error_;
    std::thread thread_; // last: starts once the members above exist
};

bool StopRequested(const Conversion &conversion) {
    return conversion.stop != nullptr && conversion.stop->load(std::memory_order_relaxed);
}

// Reads `size` bytes in pieces, checking for a stop before each and reporting each.
Error ReadSource(SourceFile &source, unsigned char *buffer, size_t size,
                 const Conversion &conversion) {
    do {
        if (StopRequested(conversion))
            return Failure::Stopped;
        const size_t piece = std::min(size, ReadPieceBytes);
        if (const Error error = source.Read(buffer, piece))
            return error;
        if (conversion.progress && piece > 0)
            conversion.progress(piece);
        buffer += piece;
        size -= piece;
    } while (size > 0);
    return {};
}

} // namespace

bool IsValidFormat(const OutputFormat &format) {
    return (format.bits == 16 || format.bits == 24) && format.rate >= MinSampleRate &&
           format.rate <= MaxSampleRate;
}

std::string OutputSuffixOf(const OutputFormat &format) {
    return format.bits == 24 ? ".24bit.wav" : OutputSuffix;
}

int64_t MaxFrameCount(const OutputFormat &format, int channels) {
    return (int64_t{UINT32_MAX} - int64_t{FormatBlockSize}) /
           (int64_t{channels} * format.BytesPerSample());
}

void FillWaveHeader(unsigned char *header, const OutputFormat &format, uint16_t channels,
                    uint32_t data_length) {
    const uint32_t block_align = channels * static_cast<uint32_t>(format.BytesPerSample());
    PutTag(&header[0], "RIFF");
    PutLe32(&header[4], static_cast<uint32_t>(FormatBlockSize) + data_length);
    PutTag(&header[8], "WAVE");
    PutTag(&header[12], "fmt ");
    PutLe32(&header[16], 16);
    PutLe16(&header[20], 1); // PCM
    PutLe16(&header[22], channels);
    PutLe32(&header[24], static_cast<uint32_t>(format.rate));
    PutLe32(&header[28], block_align * static_cast<uint32_t>(format.rate));
    PutLe16(&header[32], block_align);
    PutLe16(&header[34], static_cast<uint32_t>(format.bits));
    PutTag(&header[36], "data");
    PutLe32(&header[40], data_length);
}

std::string MonoOutputPath(const std::string &source, const OutputFormat &format) {
    return source + OutputSuffixOf(format);
}

std::string ErrorText(const Error &error) {
    switch (static_cast<Failure>(error.code)) {
    case Failure::None:
        return {};
    case Failure::UnexpectedEnd:
        return "Unexpected end of file";
    case Failure::NotARegularFile:
        return "Not a regular file";
    case Failure::OutOfMemory: {
        char message[64];
        std::snprintf(message, sizeof message, "Alloc mem %llu bytes failed\n",
                      static_cast<unsigned long long>(error.bytes));
        return message;
    }
    case Failure::Stopped:
        return "Stopped";
    case Failure::NoSources:
        return "no .L or .R files";
    }
    return platform::SystemErrorText(error.code);
}

Error Convert(const Conversion &conversion, ConversionResult *result) {
    ConversionResult ignored;
    ConversionResult &out = result != nullptr ? *result : ignored;
    const int channels = static_cast<int>(conversion.sources.size());
    if ((channels != 1 && channels != 2) || !IsValidFormat(conversion.format))
        return Error::System(platform::InvalidArgumentError);
    const OutputFormat &format = conversion.format;
    out.output = channels == 1 ? MonoOutputPath(conversion.sources[0], format)
                               : StereoOutputPath(conversion.sources[0], format);

    SourceFile sources[2];
    int64_t counts[2] = {};
    const Subject source_subjects[2] = {Subject::Source, Subject::SecondSource};
    for (int c = 0; c < channels; ++c) {
        if (const Error error = sources[c].Open(conversion.sources[c]))
            return error.About(source_subjects[c]);
        counts[c] = static_cast<int64_t>(sources[c].Size() / SourceBytesPerSample);
    }
    const int64_t frames = std::max(counts[0], counts[1]);
    if (frames > MaxFrameCount(format, channels))
        return Error::System(platform::FileTooLargeError)
            .About(counts[0] >= counts[channels - 1] ? Subject::Source : Subject::SecondSource);

    const size_t frame_bytes = static_cast<size_t>(channels * format.BytesPerSample());
    const uint64_t output_size = WaveHeaderSize + static_cast<uint64_t>(frames) * frame_bytes;
    const bool small = output_size <= SmallOutputLimit;
    const size_t block_size = small ? static_cast<size_t>(output_size) : OutputBlockBytes;
    const int block_count = small ? 1 : WriterBlocks;
    const size_t block_frames = (block_size - WaveHeaderSize) / frame_bytes;
    const size_t read_size = block_frames * SourceBytesPerSample;

    auto owned_output = std::make_unique<OutputFile>();
    OutputFile &output = *owned_output;
    if (const Error error = output.Prepare(out.output))
        return error.About(Subject::Output);

    // One allocation for the output blocks and the read buffer of each channel.
    const size_t total = block_size * block_count + read_size * static_cast<size_t>(channels);
    const Buffer memory = Allocate(total);
    if (memory == nullptr)
        return Error(Failure::OutOfMemory, total);
    unsigned char *const input = memory.get() + block_size * block_count;
    if (!small)
        for (int c = 0; c < channels; ++c)
            sources[c].AdviseSequential();

    // The first block is read before the output file is opened: a short source fails at once
    // and a small one is read whole first.
    Error read_error, open_error;
    BlockWriter writer(output, memory.get(), block_size, block_count);
    for (int64_t done = 0; done < frames || done == 0;) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(block_frames), frames - done));
        for (int c = 0; c < channels && !read_error; ++c) {
            unsigned char *in = input + c * read_size;
            const size_t have = static_cast<size_t>(
                std::clamp<int64_t>(counts[c] - done, 0, static_cast<int64_t>(n)));
            read_error = ReadSource(sources[c], in, have * SourceBytesPerSample, conversion)
                             .About(source_subjects[c]);
            std::memset(in + have * SourceBytesPerSample, 0, (n - have) * SourceBytesPerSample);
        }
        if (read_error)
            break;
        if (done == 0 && (open_error = output.Open().About(Subject::Output)))
            break;
        unsigned char *block = writer.Next();
        if (block == nullptr)
            break;
        size_t offset = 0;
        if (done == 0) {
            const uint64_t data_length = static_cast<uint64_t>(frames) * frame_bytes;
            FillWaveHeader(block, format, static_cast<uint16_t>(channels),
                           static_cast<uint32_t>(data_length));
            offset = WaveHeaderSize;
        }
        unsigned char *const to = block + offset;
        if (format.bits == 16 && channels == 1)
            ReduceMono16(input, to, n);
        else if (format.bits == 16)
            ReduceStereo16(input, input + read_size, to, n);
        else if (channels == 1)
            ReduceMono24(input, to, n);
        else
            ReduceStereo24(input, input + read_size, to, n);
        writer.Put(offset + n * frame_bytes);
        done += static_cast<int64_t>(n);
        if (frames == 0)
            break;
    }
    if (read_error.Is(Failure::Stopped))
        writer.Drop();
    const Error write_error = writer.Finish().About(Subject::Output);
    if (read_error)
        return read_error;
    if (open_error)
        return open_error;
    if (write_error)
        return write_error;
    if (StopRequested(conversion))
        return Failure::Stopped;
    if (conversion.uncommitted != nullptr)
        *conversion.uncommitted = std::move(owned_output);
    else if (const Error error = CommitOutputs({&output}, conversion.stop).front())
        return error;

    out.frames = frames;
    if (channels == 2) {
        out.padded = counts[0] < counts[1]   ? PaddedChannel::Left
                     : counts[1] < counts[0] ? PaddedChannel::Right
                                             : PaddedChannel::None;
        out.padded_samples = frames - std::min(counts[0], counts[1]);
    }
    return {};
}

void SetErrorText(char *error_text, const Error &error) {
    if (error_text != nullptr)
        std::snprintf(error_text, ErrorTextSize, "%s", ErrorText(error).c_str());
}

} // namespace quillon

int ConvertRawFile(const char *path, char *error_text) {
    if (path == nullptr) {
        quillon::SetErrorText(error_text,
                              quillon::Error::System(quillon::platform::InvalidArgumentError));
        return quillon::StatusFailed;
    }
    quillon::Conversion conversion;
    conversion.sources = {path};
    const quillon::Error error = quillon::Convert(conversion, nullptr);
    if (error) {
        quillon::SetErrorText(error_text, error);
        return quillon::StatusFailed;
    }
    return quillon::StatusOk;
}
