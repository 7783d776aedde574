// What the Win32 side's code needs beyond formkit's interface: UTF-16 text for the calls to
// Windows, and the files compiled into the program.
#pragma once

#include "formkit/sysutils.h"

#include <cstddef>
#include <string>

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
