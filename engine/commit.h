// Outputs made durable under their names: the last steps of every conversion, for one file or a
// group of small ones at once.
#pragma once

#include "engine/format.h"
#include "engine/platform.h"

#include <atomic>
#include <vector>

namespace quillon {

// Puts each output (written, not yet synced) on the disk under its name, in three steps over the
// whole group so that the waits overlap: the data of every file (write-back started on all, then
// each synced, from a few threads at once), then the names, then each folder once. Returns an
// error for each file, in order, about the file or its folder:
// - a file whose data cannot be synced or whose name cannot be made is abandoned: nothing of it
//   is left and an earlier output is kept;
// - a folder that cannot be synced fails the files named in it (their names may not survive a
//   crash); they stay, since the earlier outputs they replaced are gone already;
// - once `stop` (may be null) is set, no name is made: every file not yet named is abandoned
//   with Failure::Stopped.
std::vector<Error> CommitOutputs(const std::vector<platform::OutputFile *> &files,
                                 const std::atomic<bool> *stop);

} // namespace quillon
