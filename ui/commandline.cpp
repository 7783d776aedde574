#include "commandline.h"

#include "application.h"

#include <string>
#include <vector>

namespace {

const char *const Help =
    "Usage: %1 [options] [FILE...]\n"
    "Converts raw 24-bit impulse responses (name.L, name.R) into 16-bit\n"
    "mono 44100 Hz WAV files, named after the source with .16bit.wav appended.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Shows this help and exits.\n"
    "  -v, --version  Shows the version and exits.\n"
    "\n"
    "Arguments:\n"
    "  FILE           Sources to convert once the window is open, one after another,\n"
    "                 as if dropped on it; a folder stands for the .L and .R files in\n"
    "                 it and its subfolders.\n";

// The program's name as a user types it: its file name without a ".exe".
std::string ProgramName(const TStringDynArray &arguments) {
    if (arguments.empty())
        return "quillon";
    std::string name = UTF8Encode(ExtractFileName(arguments.front()));
    const std::string exe = ".exe";
    if (name.size() > exe.size()) {
        std::string tail = name.substr(name.size() - exe.size());
        for (char &c : tail)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == exe)
            name.resize(name.size() - exe.size());
    }
    return name;
}

std::string Replaced(std::string text, const std::string &name) {
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at))
        text.replace(at, 2, name);
    return text;
}

} // namespace

CommandLine ReadCommandLine(int argc, char **argv) {
    const TStringDynArray arguments = CommandLineArguments(argc, argv);
    const std::string name = ProgramName(arguments);

    // Options may come anywhere; short ones may be joined ("-hv"); "--" ends them; a lone "-"
    // is a file name.
    bool help = false, version = false, options_ended = false;
    std::vector<std::string> unknown;
    std::string unexpected_value;
    TStringDynArray files;
    bool first = true;
    for (const String &argument : arguments) {
        if (first) {
            first = false;
            continue;
        }
        const std::string text = UTF8Encode(argument);
        if (options_ended || text.size() < 2 || text[0] != '-') {
            files.push_back(argument);
        } else if (text == "--") {
            options_ended = true;
        } else if (text.compare(0, 2, "--") == 0) {
            const std::string option = text.substr(2, text.find('=') - 2);
            const bool known = option == "help" || option == "version";
            if (known && text.find('=') != std::string::npos) {
                if (unexpected_value.empty())
                    unexpected_value = "--" + option;
            } else if (option == "help") {
                help = true;
            } else if (option == "version") {
                version = true;
            } else {
                unknown.push_back(text.substr(2));
            }
        } else {
            for (std::size_t i = 1; i < text.size(); ++i) {
                if (text[i] == 'h')
                    help = true;
                else if (text[i] == 'v')
                    version = true;
                else
                    unknown.push_back(std::string(1, text[i]));
            }
        }
    }

    CommandLine line;
    const std::string try_help = " Try \"" + name + " --help\".";
    std::string error;
    if (unknown.size() == 1) {
        error = "Unknown option '" + unknown.front() + "'.";
    } else if (!unknown.empty()) {
        error = "Unknown options: ";
        for (std::size_t i = 0; i < unknown.size(); ++i)
            error += (i > 0 ? ", " : "") + unknown[i];
        error += ".";
    } else if (!unexpected_value.empty()) {
        error = "Unexpected value after '" + unexpected_value + "'.";
    }
    if (!error.empty()) {
        WriteText(stderr, UTF8ToString(name + ": " + error + try_help + "\n"));
        line.exit_code = 1;
        return line;
    }
    if (help) {
        WriteText(stdout, UTF8ToString(Replaced(Help, name)));
        return line;
    }
    if (version) {
        WriteText(stdout, TApplication::ProductName() + " " + TApplication::Version() + "\n");
        return line;
    }
    if (!TApplication::HasDisplay()) {
        WriteText(stderr, UTF8ToString(Replaced("%1: no display to show the window on (DISPLAY "
                                                "is not set); \"%1 --help\" tells what it does.\n",
                                                name)));
        line.exit_code = 1;
        return line;
    }
    for (const String &file : files)
        line.files.push_back(ExpandFileName(file));
    line.run = true;
    return line;
}
