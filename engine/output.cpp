#include "output.h"
#include "format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::detail {

namespace {

std::atomic<bool> unnamed_files_allowed{true};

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

int ErrorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

// A name for a short-lived file beside the output, no longer than the output's own name, so that
// it fits wherever the output name fits.
std::string ShortName(std::size_t max_length, unsigned attempt) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char hex[32];
    std::snprintf(hex, sizeof hex, ".q%08lx",
                  (static_cast<unsigned long>(now.tv_nsec) ^
                   static_cast<unsigned long>(getpid()) * 2654435761ul ^ attempt * 7919ul) &
                      0xFFFFFFFFul);
    if (max_length < 3) // too short to be hidden
        return std::string(hex + 2, max_length);
    return std::string(hex, std::min<std::size_t>(max_length, 10));
}

// Links the unnamed file `file` into `folder` as `name`. Fails with EEXIST if the name is taken.
int LinkUnnamed(int file, int folder, const std::string &name) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", file);
    if (linkat(AT_FDCWD, proc_path, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

} // namespace

void SetUnnamedFilesAllowed(bool allowed) {
    unnamed_files_allowed = allowed;
}

void FillWaveHeader(unsigned char *header, uint16_t channels, uint32_t data_length) {
    PutTag(&header[0], "RIFF");
    PutLe32(&header[4], static_cast<uint32_t>(FormatBlockSize) + data_length);
    PutTag(&header[8], "WAVE");
    PutTag(&header[12], "fmt ");
    PutLe32(&header[16], 16);
    PutLe16(&header[20], 1); // PCM
    PutLe16(&header[22], channels);
    PutLe32(&header[24], SampleRate);
    PutLe32(&header[28], channels * (SampleBits / 8) * SampleRate);
    PutLe16(&header[32], (channels * SampleBits) / 8);
    PutLe16(&header[34], SampleBits);
    PutTag(&header[36], "data");
    PutLe32(&header[40], data_length);
}

int OutputFile::Prepare(const std::string &path) {
    Abandon();
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty())
        return EISDIR;

    folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        return ErrorOr(ENOENT);
    errno = 0;
    const long name_max = fpathconf(folder_, _PC_NAME_MAX);
    if (name_max > 0 && name_.size() > static_cast<std::size_t>(name_max))
        return ENAMETOOLONG;

    // An earlier output: refused if a plain overwrite would be refused, else its permissions
    // (and, where allowed, its owner) pass to the new file.
    struct stat earlier {};
    replaces_ = fstatat(folder_, name_.c_str(), &earlier, 0) == 0;
    if (replaces_) {
        if (S_ISDIR(earlier.st_mode))
            return EISDIR;
        if (faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0)
            return ErrorOr(EACCES);
        owner_ = earlier.st_uid;
        group_ = earlier.st_gid;
        mode_ = earlier.st_mode & 0777;
    }
    return 0;
}

int OutputFile::Open() {
    // An unnamed file is given its name through /proc/self/fd: without /proc (some chroots and
    // sandboxes) the named temporary file is used from the start.
    if (unnamed_files_allowed && access("/proc/self/fd", X_OK) == 0) {
        file_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return ErrorOr(EIO);
    }
    if (file_ < 0) {
        for (unsigned attempt = 0; attempt < 100 && file_ < 0; ++attempt) {
            temp_name_ = ShortName(name_.size(), attempt);
            file_ =
                openat(folder_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file_ < 0 && errno != EEXIST) {
                temp_name_.clear();
                return ErrorOr(EIO);
            }
        }
        if (file_ < 0) {
            temp_name_.clear();
            return EEXIST;
        }
    }
    if (replaces_) {
        if (geteuid() == 0)
            (void)!fchown(file_, owner_, group_);
        if (fchmod(file_, mode_) != 0)
            return ErrorOr(EIO);
    }
    return 0;
}

int OutputFile::Write(const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t n = write(file_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorOr(EIO);
        }
        if (n == 0)
            return ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int OutputFile::Commit() {
    if (fdatasync(file_) != 0)
        return ErrorOr(EIO);
    if (!temp_name_.empty()) {
        if (renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0)
            return ErrorOr(EIO);
        temp_name_.clear();
    } else if (const int error = LinkUnnamed(file_, folder_, name_); error == EEXIST) {
        // An earlier output: link under a short name, then rename that over it.
        std::string link_name;
        int link_error = EEXIST;
        for (unsigned attempt = 0; attempt < 100 && link_error == EEXIST; ++attempt) {
            link_name = ShortName(name_.size(), attempt);
            link_error = LinkUnnamed(file_, folder_, link_name);
        }
        if (link_error != 0)
            return link_error;
        if (renameat(folder_, link_name.c_str(), folder_, name_.c_str()) != 0) {
            const int rename_error = ErrorOr(EIO);
            unlinkat(folder_, link_name.c_str(), 0);
            return rename_error;
        }
    } else if (error != 0) {
        return error;
    }
    Abandon(); // the data is synced and named: closing cannot lose it
    return 0;
}

void OutputFile::Abandon() {
    if (file_ >= 0)
        close(file_);
    file_ = -1;
    if (!temp_name_.empty())
        unlinkat(folder_, temp_name_.c_str(), 0);
    temp_name_.clear();
    if (folder_ >= 0)
        close(folder_);
    folder_ = -1;
}

} // namespace quillon::detail
