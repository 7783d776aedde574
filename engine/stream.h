// The streaming conversion shared by the mono and the stereo entries: sources opened once, read
// in blocks, reduced and written through one output writer. Internal to the engine.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::detail {

// Writes `message`, or the runtime's message for `error` when it is not 0, into the caller's
// error text buffer.
void SetError(char *error_text, const char *message);
void SetSystemError(char *error_text, int error, const char *fallback);

// An open source: its descriptor and the number of whole samples it holds.
struct Source {
    int fd = -1;
    int64_t count = 0;
    Source() = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    ~Source();
};

// Opens a regular file for reading, without ever blocking on a FIFO or a device, and takes its
// size and type from the open descriptor. On failure writes the message and returns false.
bool OpenSource(const char *path, Source &source, char *error_text);

// Converts one source (mono) or two (stereo, left then right in each frame) into `frames` frames
// of a 16-bit WAV file at `output_path`; a source holding fewer samples is padded with silence.
// Returns the conversion status; on failure the message is in `error_text`.
int ConvertSources(Source *const *sources, int channels, int64_t frames,
                   const std::string &output_path, char *error_text);

} // namespace quillon::detail
