// Strings, file names and small system helpers for the forms.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <string>

using TObject = QObject;
using String = QString;
using TStringDynArray = QStringList;

// The directory separator of this system.
inline const String PathDelim = QStringLiteral("/");

// Position (counting from 1) of the last character of `s` that is one of `delimiters`; 0 if none.
int LastDelimiter(const String &delimiters, const String &s);

// The folder part of a path, with its trailing delimiter, and the name after it.
String ExtractFilePath(const String &path);
String ExtractFileName(const String &path);
// At most the first `count` characters of `s`.
String LeftStr(const String &s, int count);
bool StartsStr(const String &prefix, const String &s);
String IntToStr(int64_t value);
// UTF-8 text in a std::string, and back.
std::string UTF8Encode(const String &s);
String UTF8ToString(const std::string &s);

// A full path for `name`: relative names are taken from the current folder, "." and ".."
// resolved, no trailing delimiter.
String ExpandFileName(const String &name);

// The program's arguments, its own name first, in the system's file-name encoding.
TStringDynArray CommandLineArguments(int argc, char **argv);
// Writes `text` as it is to stdout or stderr, in the system's encoding. (`box_text` is for the
// systems where a program may have no console; here there is always a stdout.)
void WriteText(std::FILE *stream, const String &text, const String &box_text = String());

// A file name in the system's file-name encoding, for the C runtime, and back.
std::string FileNameToSystem(const String &name);
String FileNameFromSystem(const char *name);

// A message from the C runtime, in the system's encoding.
String MessageFromSystem(const char *text);

bool DirectoryExists(const String &path);

// `font` with the faces its text falls back to named after the face it names: Liberation Sans
// (Arial's widths; Debian's fonts-liberation, which the package depends on), then the desktop's
// sans-serif face. Without them fontconfig shows a missing face in whatever face it likes best,
// which on a system with only the Liberation fonts is Liberation Mono. A font that already names
// more than one face is returned as it is. Forms apply it to themselves and all their controls
// when first shown; message boxes are shown in the font of the form they belong to.
QFont WithFallbackFaces(QFont font);
