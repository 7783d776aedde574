// Strings, file names and small system helpers for the forms: the Win32 side.
//
// Text is UTF-8 inside the program and becomes UTF-16 only at the calls to Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
inline const String PathDelim = "\\";

// Position (counting from 1) of the last character of `s` that is one of `delimiters`; 0 if none.
int LastDelimiter(const String &delimiters, const String &s);
// The folder part of a path, with its trailing delimiter ("\", "/" or a drive's ":"), and the
// name after it.
String ExtractFilePath(const String &path);
String ExtractFileName(const String &path);
// At most the first `count` characters of `s` (never a part of one).
String LeftStr(const String &s, int count);
bool StartsStr(const String &prefix, const String &s);
String IntToStr(int64_t value);
// UTF-8 text in a std::string, and back.
std::string UTF8Encode(const String &s);
String UTF8ToString(const std::string &s);

// A full path for `name`, relative names taken from the current folder, "." and ".." resolved.
String ExpandFileName(const String &name);
bool DirectoryExists(const String &path);
// A file name as the engine takes it (UTF-8 on Windows), and back.
std::string FileNameToSystem(const String &name);
String FileNameFromSystem(const char *name);
// A message from the engine or the C runtime (UTF-8 on Windows).
String MessageFromSystem(const char *text);

// The program's arguments, its own name first. Windows gives them as UTF-16 whatever `argv`
// holds (GetCommandLineW): `argc` and `argv` are not used.
TStringDynArray CommandLineArguments(int argc, char **argv);
// Writes `text` to stdout or stderr: to a file or a pipe with Windows line ends (CR LF), to the
// console of the program that started this one when there is one, otherwise in a message box
// titled with the program's name as its windows show it (the application's title), showing
// `box_text` instead when given (laid out for the box's proportional font).
void WriteText(std::FILE *stream, const String &text, const String &box_text = String());

// UTF-16 for the calls to Windows, and back (invalid sequences become U+FFFD).
std::wstring ToWide(const String &s);
String FromWide(const wchar_t *text, std::size_t length);
String FromWide(const std::wstring &text);

// A file compiled into the program, by its path (":/prefix/alias", as listed in a .qrc).
struct TResource {
    const char *path;
    const unsigned char *data;
    std::size_t size;
};
// Makes resources known (the generated resource code does, when the program starts).
void RegisterResources(const TResource *resources, std::size_t count);
// A compiled-in resource by its path; nullptr if there is none.
const TResource *FindCompiledResource(const String &path);
