// The system helpers of formkit/sysutils.h on Linux: file names and text are the system's bytes,
// passed on as they are.
#include "formkit/sysutils.h"

#include <filesystem>
#include <system_error>

namespace formkit {

bool DirectoryExists(const String &path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

String ExpandFileName(const String &name) {
    std::error_code error;
    std::filesystem::path full = name.empty() ? std::filesystem::current_path(error)
                                              : std::filesystem::absolute(name, error);
    if (error)
        full = name;
    String expanded = full.lexically_normal().native();
    while (expanded.size() > 1 && expanded.back() == '/')
        expanded.pop_back();
    return expanded;
}

TStringDynArray CommandLineArguments(int argc, char **argv) {
    return TStringDynArray(argv, argv + argc);
}

void WriteText(std::FILE *stream, const String &text, const String &) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

} // namespace formkit
