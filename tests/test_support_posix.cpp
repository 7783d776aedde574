/*
 * Runs a test's work in a forked child that can give up root, and tells beforehand whether such a
 * child could reach a path. The child's text comes back through a pipe, and its exit status says
 * whether it finished.
 */
#include "tests/test_support_posix.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ChildReply RunInChild(const std::function<std::string()> &work) {
    int fds[2];
    if (pipe(fds) != 0)
        return {false, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string reply = work();
        (void)!write(fds[1], reply.data(), reply.size());
        // _exit leaves out the exit handlers and stream buffers copied from the parent.
        _exit(0);
    }
    // With this end open, read would never report the end of the text.
    close(fds[1]);
    std::string reply;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        reply.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting before reading could hang both sides on a full pipe.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, reply};
}
void DropRoot() {
    if (geteuid() != 0)
        return;
    // Groups go first: after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(3);
}

std::string WhyNobodyCannotReach(const std::filesystem::path &path) {
    if (geteuid() != 0)
        return {}; // no root to give up: the files are the user's own
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    for (std::filesystem::path folder = absolute.parent_path();; folder = folder.parent_path()) {
        struct stat status {};
        if (stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IXOTH) == 0)
            return "needs a folder other users may enter: " + folder.string() + " lets only " +
                   "its owner in";
        if (folder == folder.root_path() || folder.empty())
            return {};
    }
}

} // namespace testsupport
