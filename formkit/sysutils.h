// Strings, file names and small system helpers for the forms. One interface: the text helpers
// are shared (formkit/common/strings.cpp), and each side of formkit (qt/, win32/) implements the
// rest. Text is UTF-8 in a std::string on both sides; each side converts only at its window
// system's calls (QString, UTF-16).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace formkit {

using String = std::string;
using TStringDynArray = std::vector<String>;

// The base of everything that sends events: controls pass themselves as the Sender.
class TObject {
  public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;
};

// The directory separator of this system.
#ifdef _WIN32
inline const String PathDelim = "\\";
#else
inline const String PathDelim = "/";
#endif

// Position (counting from 1) of the last character of `s` that is one of `delimiters`; 0 if none.
int LastDelimiter(const String &delimiters, const String &s);
// The folder part of a path, with its trailing delimiter (on Windows "\", "/" or a drive's ":"),
// and the name after it.
String ExtractFilePath(const String &path);
String ExtractFileName(const String &path);
// At most the first `count` characters of `s` (never a part of one).
String LeftStr(const String &s, int count);
bool StartsStr(const String &prefix, const String &s);
String IntToStr(int64_t value);

// A full path for `name`: relative names are taken from the current folder, "." and ".."
// resolved, no trailing delimiter.
String ExpandFileName(const String &name);
bool DirectoryExists(const String &path);

// File names and messages are held as the engine and the C runtime take and give them: the
// system's bytes on Linux (UTF-8 on a desktop), UTF-8 on Windows.
//
// The program's arguments, its own name first. Windows gives them as UTF-16 whatever `argv`
// holds (GetCommandLineW): there `argc` and `argv` are not used.
TStringDynArray CommandLineArguments(int argc, char **argv);
// Writes `text` as it is to stdout or stderr. On Windows: to a file or
// a pipe with Windows line ends (CR LF), to the console of the program that started this one when
// there is one, otherwise in a message box titled with the program's name as its windows show it
// (the application's title), showing `box_text` instead when given (laid out for the box's
// proportional font).
void WriteText(std::FILE *stream, const String &text, const String &box_text = String());

} // namespace formkit
