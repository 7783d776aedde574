#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir(const std::filesystem::path &base) {
    std::string pattern = (base / "quillon-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed in " + base.string());
    path_ = pattern;
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore write access that a test may have taken away, then remove everything.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored))
            chmod(entry.path().c_str(), 0755);
    chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PausePoint::State {
    std::mutex mutex;
    std::condition_variable changed;
    int blocks_before = 0;
    int blocks = 0;
    bool held = false;
    bool released = false;
};

PausePoint::PausePoint(int blocks_before) : state_(std::make_shared<State>()) {
    state_->blocks_before = blocks_before;
}

PausePoint::Hook PausePoint::hook() const {
    return [state = state_](uint64_t, const std::atomic<bool> &stopping) {
        std::unique_lock lock(state->mutex);
        if (state->released)
            return;
        if (state->blocks++ < state->blocks_before) {
            // Longer than the batch's progress interval: the next block is reported.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        state->held = true;
        state->changed.notify_all();
        // The stop flag is not ours to wait on: it is looked at every few milliseconds.
        while (!state->released && !stopping)
            state->changed.wait_for(lock, std::chrono::milliseconds(5));
        state->held = false;
        state->released = true;
    };
}

bool PausePoint::WaitUntilHeld() const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->held; });
}

bool PausePoint::Held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

void PausePoint::Release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

std::vector<int32_t> RandomValues(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<int32_t> values(count);
    for (auto &v : values)
        v = static_cast<int32_t>(random() % (1 << 24)) - (1 << 23);
    return values;
}

SampleValues SampleValues::Random(std::size_t count, unsigned seed) {
    SampleValues values;
    values.random_count_ = count;
    values.seed_ = seed;
    return values;
}

std::vector<int32_t> SampleValues::Get() const {
    return random_count_ > 0 ? RandomValues(random_count_, seed_) : given_;
}

Bytes RawSamples(const std::vector<int32_t> &values) {
    Bytes bytes;
    for (const int32_t value : values) {
        const auto u = static_cast<uint32_t>(value);
        bytes.push_back(static_cast<uint8_t>(u >> 16));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
        bytes.push_back(static_cast<uint8_t>(u));
    }
    return bytes;
}

static void Append32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

static void Append16(Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

static void AppendTag(Bytes &b, const char *tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(tag[i]));
}

Bytes WaveHeader(uint32_t count, uint16_t channels) {
    return WaveHeader(count, channels, 16, 44100);
}

Bytes WaveHeader(uint32_t count, uint16_t channels, int bits, uint32_t rate) {
    const uint32_t block_align = static_cast<uint32_t>(bits / 8) * channels;
    const uint32_t data_length = block_align * count;
    Bytes b;
    AppendTag(b, "RIFF");
    Append32(b, 36 + data_length);
    AppendTag(b, "WAVE");
    AppendTag(b, "fmt ");
    Append32(b, 16);
    Append16(b, 1);
    Append16(b, channels);
    Append32(b, rate);
    Append32(b, rate * block_align);
    Append16(b, static_cast<uint16_t>(block_align));
    Append16(b, static_cast<uint16_t>(bits));
    AppendTag(b, "data");
    Append32(b, data_length);
    return b;
}

Bytes WaveBytes(const std::vector<std::vector<int16_t>> &channels) {
    std::size_t frames = 0;
    for (const auto &channel : channels)
        frames = std::max(frames, channel.size());
    Bytes b = WaveHeader(static_cast<uint32_t>(frames), static_cast<uint16_t>(channels.size()));
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto &channel : channels)
            Append16(b, static_cast<uint16_t>(i < channel.size() ? channel[i] : 0));
    return b;
}

void MakeSparseFile(const std::string &path, uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!sized)
        throw std::runtime_error("cannot size " + path);
}

ChildReply RunInChild(const std::function<std::string()> &work) {
    int fds[2];
    if (pipe(fds) != 0)
        return {false, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string reply = work();
        (void)!write(fds[1], reply.data(), reply.size());
        _exit(0);
    }
    close(fds[1]);
    std::string reply;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, reply};
}

void DropRoot() {
    if (geteuid() != 0)
        return;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(3);
}

std::filesystem::path RoomFor(uintmax_t bytes) {
    for (const std::filesystem::path &base :
         {std::filesystem::path("/dev/shm"), std::filesystem::temp_directory_path()}) {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(base, error);
        if (!error && space.available >= bytes + (uintmax_t{64} << 20))
            return base;
    }
    return {};
}

} // namespace testsupport
