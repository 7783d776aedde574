// The command line of quillon-convert: what it asks for, or what is wrong with it.
#pragma once

#include "engine/format.h"

#include <string>
#include <vector>

namespace quillon::cli {

inline constexpr char ProgramName[] = "quillon-convert";

struct Settings {
    std::vector<std::string> sources; // files and folders, in the order given
    bool stereo = false;              // also join the L/R pairs converted
    bool quiet = false;               // print failures only
    OutputFormat format;              // 16 bits, 44100 Hz unless asked otherwise
};

enum class Action { Convert, Help, Version, UsageError };

struct CommandLine {
    Action action = Action::Convert;
    Settings settings;
    std::string error; // UsageError: what is wrong, in one line
};

// Reads the arguments (the program's name left out). Options and sources may be mixed; "--"
// ends the options. --help and --version act as soon as they are met, like a wrong option.
CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

// The text of --help and of --version, each ending with a line feed.
std::string HelpText();
std::string VersionText();

} // namespace quillon::cli
