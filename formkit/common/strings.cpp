// The text helpers of formkit/sysutils.h: the same on both sides.
#include "formkit/sysutils.h"

namespace formkit {

namespace {

// What ends a path's folder part.
#ifdef _WIN32
constexpr const char *FolderEnds = "\\/:";
#else
constexpr const char *FolderEnds = "/";
#endif

} // namespace

int LastDelimiter(const String &delimiters, const String &s) {
    for (std::size_t i = s.size(); i > 0; --i)
        if (delimiters.find(s[i - 1]) != String::npos)
            return static_cast<int>(i);
    return 0;
}

String ExtractFilePath(const String &path) {
    return path.substr(0, static_cast<std::size_t>(LastDelimiter(FolderEnds, path)));
}

String ExtractFileName(const String &path) {
    return path.substr(static_cast<std::size_t>(LastDelimiter(FolderEnds, path)));
}

String LeftStr(const String &s, int count) {
    if (count <= 0)
        return String();
    // A character starts at every byte that is not a UTF-8 continuation byte.
    int characters = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && characters++ == count)
            return s.substr(0, i);
    }
    return s;
}

bool StartsStr(const String &prefix, const String &s) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

String IntToStr(int64_t value) {
    return std::to_string(value);
}

} // namespace formkit
