// The engine's one error type: a system error number or one of the engine's own failures, turned
// into text only where it leaves the engine.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// Failures of the engine's own; system errors are positive numbers of the platform's own table.
enum class Failure : int {
    None = 0,
    UnexpectedEnd = -1,   // the source held fewer bytes than its size said
    NotARegularFile = -2, // a FIFO, a device or a socket
    OutOfMemory = -3,     // `bytes` could not be allocated
    Stopped = -4,         // the caller asked the conversion to stop
    NoSources = -5,       // a folder without a single .L or .R file to convert
};

// The file an error is about, so that a message can name the one at fault.
enum class Subject : uint8_t {
    Unknown,
    Source,       // the (first) source
    SecondSource, // the right source of a pair
    Output,       // the output file
    OutputFolder, // the folder the output goes in
};

struct Error {
    int code = 0;       // 0: none; > 0: the system's error number; < 0: a Failure
    uint64_t bytes = 0; // for Failure::OutOfMemory, the size asked for
    Subject subject = Subject::Unknown;

    Error() = default;
    static Error System(int number) { return Error(number); }
    Error(Failure failure, uint64_t size = 0) : code(static_cast<int>(failure)), bytes(size) {}

    explicit operator bool() const { return code != 0; }
    bool Is(Failure failure) const { return code == static_cast<int>(failure); }
    // This error, about `file` unless it already says which file it is about.
    Error About(Subject file) const {
        Error error = *this;
        if (error.code != 0 && error.subject == Subject::Unknown)
            error.subject = file;
        return error;
    }

  private:
    explicit Error(int number) : code(number) {}
};

// The message for an error: the system's own text for its error numbers.
std::string ErrorText(const Error &error);

} // namespace quillon
