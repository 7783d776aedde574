// Tests of the stereo conversion that only POSIX systems can run: a write that fails part way, in
// a child process with a file size limit.
#include "engine/engine.h"
#include "engine/format.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

TEST(StereoWrite, AWriteThatFailsPartWayKeepsTheEarlierOutputAndLeavesNothing) {
    TempDir dir;
    const std::string left = dir / "Hall.L", right = dir / "Hall.R";
    const std::string output = dir / "Hall.stereo.16bit.wav";
    WriteFile(left, Bytes(3 * 400000, 0x11)); // many blocks
    WriteFile(right, Bytes(3 * 1000, 0x22));
    WriteFile(output, Bytes{'o', 'l', 'd'});
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        quillon::Conversion conversion;
        conversion.sources = {left, right};
        const quillon::Error error = quillon::Convert(conversion, nullptr);
        _exit(error && quillon::ErrorText(error) == std::strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(output), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"Hall.L", "Hall.R", "Hall.stereo.16bit.wav"}));
}

} // namespace
