// Strings, file names and small system helpers for the forms.
#pragma once

#include <QObject>
#include <QString>

#include <string>

using TObject = QObject;
using String = QString;

// The directory separator of this system.
inline const String PathDelim = QStringLiteral("/");

// Position (counting from 1) of the last character of `s` that is one of `delimiters`; 0 if none.
int LastDelimiter(const String &delimiters, const String &s);

// A file name in the system's file-name encoding, for the C runtime, and back.
std::string FileNameToSystem(const String &name);
String FileNameFromSystem(const char *name);

// A message from the C runtime, in the system's encoding.
String MessageFromSystem(const char *text);

bool DirectoryExists(const String &path);
