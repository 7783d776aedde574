// Test helpers that only POSIX systems have: child processes and users.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Runs `work` in a child process, so that limits and lowered privileges stay there, and returns
// the text it returned; `finished` is false when the child did not run to its end.
struct ChildReply {
    bool finished = false;
    std::string text;
};
ChildReply RunInChild(const std::function<std::string()> &work);

// In a child running as root, gives up root (for nobody) so that file permissions apply; the
// child ends with status 3 if it cannot.
void DropRoot();

// Why a child that gave up root could not reach `path` (a folder above it that lets no other
// user in, as the root of some chroots and containers), or empty when it can: a test that
// depends on it then skips with this reason.
std::string WhyNobodyCannotReach(const std::filesystem::path &path);

} // namespace testsupport
