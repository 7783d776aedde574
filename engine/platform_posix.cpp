// The engine's files on POSIX systems (Linux): sources read through plain descriptors, outputs
// written into O_TMPFILE files linked in once synced. Every name operation of an output is
// relative to a descriptor of its folder, held from Prepare to the end.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

const int InvalidArgumentError = EINVAL;
const int FileTooLargeError = EFBIG;

namespace {

std::atomic<bool> unnamed_files_allowed{true};

int ErrorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

Error SystemError(int fallback) {
    return Error::System(ErrorOr(fallback));
}

int Fd(intptr_t handle) {
    return static_cast<int>(handle);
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

std::string SystemErrorText(int number) {
    return std::strerror(number);
}

bool SeveralProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

Error Inspect(const std::string &path, FileInfo &info) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return SystemError(ENOENT);
    info.kind = S_ISREG(status.st_mode)   ? FileKind::File
                : S_ISDIR(status.st_mode) ? FileKind::Folder
                                          : FileKind::Other;
    info.size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
    return {};
}

Error ListFolder(const std::string &path, std::vector<FolderEntry> &entries) {
    DIR *folder = opendir(path.c_str());
    if (folder == nullptr)
        return SystemError(ENOENT);
    const int fd = dirfd(folder);
    errno = 0;
    while (const dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry item{name, FileKind::Other, name[0] == '.'};
        unsigned char type = entry->d_type;
        struct stat status {};
        if (type == DT_UNKNOWN && fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(status.st_mode)   ? DT_LNK
                   : S_ISDIR(status.st_mode) ? DT_DIR
                   : S_ISREG(status.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        if (type == DT_DIR)
            item.kind = FileKind::Folder;
        else if (type == DT_REG)
            item.kind = FileKind::File;
        else if (type == DT_LNK && fstatat(fd, name.c_str(), &status, 0) == 0 &&
                 S_ISREG(status.st_mode))
            item.kind = FileKind::File;
        entries.push_back(std::move(item));
        errno = 0;
    }
    const int error = errno;
    closedir(folder);
    return Error::System(error);
}

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

SourceFile::~SourceFile() {
    if (handle_ >= 0)
        close(Fd(handle_));
}

Error SourceFile::Open(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemError(ENOENT);
    handle_ = fd;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return SystemError(EIO);
    if (S_ISDIR(status.st_mode))
        return Error::System(EISDIR);
    if (!S_ISREG(status.st_mode))
        return Failure::NotARegularFile;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return SystemError(EIO);
    size_ = static_cast<uint64_t>(status.st_size);
    return {};
}

void SourceFile::AdviseSequential() {
    posix_fadvise(Fd(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

Error SourceFile::Read(void *buffer, std::size_t size) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ssize_t n = read(Fd(handle_), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SystemError(EIO);
        }
        if (n == 0)
            return Failure::UnexpectedEnd;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Error OutputFile::Prepare(const std::string &path) {
    Abandon();
    path_ = path;
    const auto slash = path.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "."
                                    : slash == 0               ? "/"
                                                               : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name_.empty())
        return Error::System(EISDIR);

    const int folder = open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return SystemError(ENOENT);
    folder_ = folder;
    errno = 0;
    const long name_max = fpathconf(folder, _PC_NAME_MAX);
    if (name_max > 0 && name_.size() > static_cast<std::size_t>(name_max))
        return Error::System(ENAMETOOLONG);

    // An earlier output: refused if a plain overwrite would be refused, else its permissions
    // (and, where allowed, its owner) pass to the new file.
    struct stat earlier {};
    replaces_ = fstatat(folder, name_.c_str(), &earlier, 0) == 0;
    if (replaces_) {
        if (S_ISDIR(earlier.st_mode))
            return Error::System(EISDIR);
        if (faccessat(folder, name_.c_str(), W_OK, AT_EACCESS) != 0)
            return SystemError(EACCES);
        owner_ = earlier.st_uid;
        group_ = earlier.st_gid;
        mode_ = earlier.st_mode & 0777;
    }
    return {};
}

Error OutputFile::Open() {
    const int folder = Fd(folder_);
    int file = -1;
    // An unnamed file is given its name through /proc/self/fd: without /proc (some chroots and
    // sandboxes) the named temporary file is used from the start.
    if (unnamed_files_allowed && access("/proc/self/fd", X_OK) == 0) {
        file = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return SystemError(EIO);
    }
    if (file < 0) {
        for (unsigned attempt = 0; attempt < 100 && file < 0; ++attempt) {
            temp_name_ = ShortName(name_.size(), attempt);
            file =
                openat(folder, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file < 0 && errno != EEXIST) {
                temp_name_.clear();
                return SystemError(EIO);
            }
        }
        if (file < 0) {
            temp_name_.clear();
            return Error::System(EEXIST);
        }
    }
    file_ = file;
    if (replaces_) {
        if (geteuid() == 0)
            (void)!fchown(file, owner_, group_);
        if (fchmod(file, mode_) != 0)
            return SystemError(EIO);
    }
    return {};
}

Error OutputFile::Write(const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t n = write(Fd(file_), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SystemError(EIO);
        }
        if (n == 0)
            return Error::System(ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Error OutputFile::Sync() {
    if (fdatasync(Fd(file_)) != 0)
        return SystemError(EIO);
    return {};
}

Error OutputFile::SyncAll(const std::vector<OutputFile *> &files) {
    std::vector<dev_t> synced;
    for (const OutputFile *file : files) {
        struct stat status {};
        if (fstat(Fd(file->file_), &status) != 0)
            return SystemError(EIO);
        if (std::find(synced.begin(), synced.end(), status.st_dev) != synced.end())
            continue;
        if (syncfs(Fd(file->file_)) != 0)
            return SystemError(EIO);
        synced.push_back(status.st_dev);
    }
    return {};
}

Error OutputFile::Publish() {
    const int folder = Fd(folder_), file = Fd(file_);
    if (!temp_name_.empty()) {
        if (renameat(folder, temp_name_.c_str(), folder, name_.c_str()) != 0)
            return SystemError(EIO);
        temp_name_.clear();
    } else if (const int error = LinkUnnamed(file, folder, name_); error == EEXIST) {
        // An earlier output: link under a short name, then rename that over it.
        std::string link_name;
        int link_error = EEXIST;
        for (unsigned attempt = 0; attempt < 100 && link_error == EEXIST; ++attempt) {
            link_name = ShortName(name_.size(), attempt);
            link_error = LinkUnnamed(file, folder, link_name);
        }
        if (link_error != 0)
            return Error::System(link_error);
        if (renameat(folder, link_name.c_str(), folder, name_.c_str()) != 0) {
            const Error rename_error = SystemError(EIO);
            unlinkat(folder, link_name.c_str(), 0);
            return rename_error;
        }
    } else if (error != 0) {
        return Error::System(error);
    }
    Abandon(); // the data is synced and named: closing cannot lose it
    return {};
}

void OutputFile::Abandon() {
    if (file_ >= 0)
        close(Fd(file_));
    file_ = -1;
    if (!temp_name_.empty())
        unlinkat(Fd(folder_), temp_name_.c_str(), 0);
    temp_name_.clear();
    if (folder_ >= 0)
        close(Fd(folder_));
    folder_ = -1;
}

} // namespace quillon::platform
