// Reads quillon-convert's command line.
#include "options.h"

#include <optional>

namespace quillon::cli {

namespace {

// A whole number from `low` to `high` written in decimal digits only, else nothing.
std::optional<int> WholeNumber(const std::string &text, int low, int high) {
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > high)
            return std::nullopt;
    }
    if (value < low)
        return std::nullopt;
    return static_cast<int>(value);
}

CommandLine Wrong(std::string error) {
    CommandLine line;
    line.action = Action::UsageError;
    line.error = std::move(error);
    return line;
}

CommandLine Acting(Action action) {
    CommandLine line;
    line.action = action;
    return line;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &arguments) {
    CommandLine line;
    Settings &settings = line.settings;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            settings.sources.push_back(argument); // "-" too: a file of that name
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument[1] != '-') { // short options, which may be written together: -qV
            for (std::size_t c = 1; c < argument.size(); ++c) {
                switch (argument[c]) {
                case 'q':
                    settings.quiet = true;
                    break;
                case 'h':
                    return Acting(Action::Help);
                case 'V':
                    return Acting(Action::Version);
                default:
                    return Wrong("unknown option '-" + std::string(1, argument[c]) + "'");
                }
            }
            continue;
        }

        // A long option, its value after "=" or in the next argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const bool has_value = equals != std::string::npos;
        const std::string attached = has_value ? argument.substr(equals + 1) : std::string();
        if (name == "--bits" || name == "--rate") {
            if (!has_value && i + 1 == arguments.size())
                return Wrong("option '" + name + "' needs a value");
            const std::string &value = has_value ? attached : arguments[++i];
            if (name == "--bits") {
                const std::optional<int> bits = WholeNumber(value, 16, 24);
                if (!bits || (*bits != 16 && *bits != 24))
                    return Wrong("--bits must be 16 or 24, not '" + value + "'");
                settings.format.bits = *bits;
            } else {
                const std::optional<int> rate = WholeNumber(value, MinSampleRate, MaxSampleRate);
                if (!rate)
                    return Wrong("--rate must be a whole number from " +
                                 std::to_string(MinSampleRate) + " to " +
                                 std::to_string(MaxSampleRate) + ", not '" + value + "'");
                settings.format.rate = *rate;
            }
            continue;
        }
        if (name != "--stereo" && name != "--quiet" && name != "--help" && name != "--version")
            return Wrong("unknown option '" + name + "'");
        if (has_value)
            return Wrong("option '" + name + "' takes no value");
        if (name == "--help")
            return Acting(Action::Help);
        if (name == "--version")
            return Acting(Action::Version);
        (name == "--stereo" ? settings.stereo : settings.quiet) = true;
    }
    if (settings.sources.empty())
        return Wrong("no FILE or FOLDER given");
    return line;
}

std::string HelpText() {
    return "Usage: quillon-convert [OPTION]... FILE|FOLDER...\n"
           "Convert raw 24-bit big-endian impulse responses (name.L and name.R files) to\n"
           "WAV files. Each FILE becomes FILE.16bit.wav beside it; each FOLDER stands for\n"
           "the .L and .R files in it and in its subfolders.\n"
           "\n"
           "  --stereo       also join each L/R pair converted into name.stereo.16bit.wav\n"
           "  --bits 16|24   bits per sample written (default 16); 24 keeps every source\n"
           "                 bit and names the outputs FILE.24bit.wav\n"
           "  --rate HZ      sample rate written in the outputs, from 1000 to 768000\n"
           "                 (default 44100); the samples are the same\n"
           "  -q, --quiet    print nothing but failures\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "  --             end of options: every argument after it is a FILE or FOLDER\n"
           "\n"
           "Each output is printed as 'SOURCE -> OUTPUT' once it is on the disk, each\n"
           "failure as 'quillon-convert: FILE: MESSAGE' (FILE: the source, output or\n"
           "folder at fault), and the run goes on. Ctrl+C stops the run within half a\n"
           "second (unless the system itself is stuck reading a hung share), leaving no\n"
           "partial file and keeping earlier outputs.\n"
           "\n"
           "Exit status: 0 if every file converted, 1 if any failed, 2 if the command line\n"
           "was wrong.\n";
}

std::string VersionText() {
    return std::string(ProgramName) + " " QUILLON_VERSION "\n";
}

} // namespace quillon::cli
