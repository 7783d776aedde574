// Strings, file names and small system helpers for the forms. One interface; each side of formkit
// (qt/, win32/) implements it, with its own string type (stringtypes.h): QString on Qt, UTF-8 in a
// std::string on Win32 (UTF-16 only at the calls to Windows).
#pragma once

#include "stringtypes.h"

#include <cstdint>
#include <cstdio>
#include <string>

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
// UTF-8 text in a std::string, and back.
std::string UTF8Encode(const String &s);
String UTF8ToString(const std::string &s);

// A full path for `name`: relative names are taken from the current folder, "." and ".."
// resolved, no trailing delimiter.
String ExpandFileName(const String &name);
bool DirectoryExists(const String &path);
// A file name in the encoding the engine and the C runtime take (the system's file-name
// encoding; UTF-8 on Windows), and back.
std::string FileNameToSystem(const String &name);
String FileNameFromSystem(const char *name);
// A message from the engine or the C runtime, in the system's encoding (UTF-8 on Windows).
String MessageFromSystem(const char *text);

// The program's arguments, its own name first, in the system's file-name encoding. Windows gives
// them as UTF-16 whatever `argv` holds (GetCommandLineW): there `argc` and `argv` are not used.
TStringDynArray CommandLineArguments(int argc, char **argv);
// Writes `text` as it is to stdout or stderr, in the system's encoding. On Windows: to a file or
// a pipe with Windows line ends (CR LF), to the console of the program that started this one when
// there is one, otherwise in a message box titled with the program's name as its windows show it
// (the application's title), showing `box_text` instead when given (laid out for the box's
// proportional font).
void WriteText(std::FILE *stream, const String &text, const String &box_text = String());
