// quillon-convert as a whole, on any platform.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// Runs the program with these arguments (UTF-8, the program's name left out) and returns its
// exit status: 0 all converted (or --help, --version), 1 a file failed, 2 a usage error, 128 +
// the signal when one stopped the run (after EndBySignal).
int RunProgram(const std::vector<std::string> &arguments);

} // namespace quillon::cli
