// Tests of the batch worker that only POSIX systems can run: a folder that another user may not
// read, in a child process that gave up root.
#include "tests/batch_recorder.h"
#include "tests/test_support.h"
#include "tests/test_support_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

using namespace batchtest;

namespace {

// In a child process without root's privileges, converts `folder` as one command and returns
// one line "source<TAB>error code" for each group.
std::string ConvertFolderAsUser(const std::string &folder) {
    const ChildReply reply = RunInChild([&] {
        DropRoot();
        std::string lines;
        Recorder recorder;
        Worker worker(recorder, Holding(false));
        worker.batch.Queue(Files({folder}));
        if (!recorder.WaitForEnd(1))
            lines = "the command never ended\n";
        for (const Event &e : OfKind(recorder.Events(), Kind::GroupEnded))
            lines += e.sources[0] + "\t" + std::to_string(e.outcome.error.code) + "\n";
        return lines;
    });
    return reply.finished ? reply.text : "the child failed: " + reply.text;
}

TEST(BatchFolders, AFolderThatCannotBeReadIsReportedInItsPlace) {
    TempDir dir;
    if (const std::string why = WhyNobodyCannotReach(dir.path()); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directory(dir / "locked");
    MakeSource(dir / "a.L", 1, 1);
    MakeSource(dir / "locked/x.L", 1, 2);
    MakeSource(dir / "z.R", 1, 3);
    chmod(dir.path().c_str(), 0777);
    chmod((dir / "locked").c_str(), 0);
    const std::string root = dir.path().string();
    EXPECT_EQ(ConvertFolderAsUser(root), root + "/locked\t" + std::to_string(EACCES) + "\n" + root +
                                             "/a.L\t0\n" + root + "/z.R\t0\n");
    EXPECT_FALSE(fs::exists(dir / "locked.16bit.wav"));
}

} // namespace
