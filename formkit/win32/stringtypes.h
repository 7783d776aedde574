// The Win32 side's strings (UTF-8 inside the program), and the base of what sends events
// (formkit/sysutils.h).
#pragma once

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
