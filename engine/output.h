// The engine's one output writer: a WAV file is written into an unnamed (or, where the file
// system has none, a hidden temporary) file in the output's folder and receives the output name
// only once it is complete and synced. Internal to the engine and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace quillon::detail {

// The 44-byte header of a 16-bit 44100 Hz PCM WAV file with `channels` channels holding
// `data_length` bytes of samples.
inline constexpr std::size_t HeaderSize = 44;
void FillWaveHeader(unsigned char *header, uint16_t channels, uint32_t data_length);

// One output file from creation to commit. Every name operation is relative to a descriptor of
// the output's folder, held from Create to the end. Functions return 0 or an error number.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { Abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks the output name (length, an earlier output that may not be written) and opens the
    // file that will become it: Prepare then Open. Nothing is visible under the output name
    // until Commit.
    int Create(const std::string &path) {
        const int error = Prepare(path);
        return error != 0 ? error : Open();
    }
    int Prepare(const std::string &path);
    int Open();
    // Appends `size` bytes.
    int Write(const void *data, std::size_t size);
    // Syncs the data and gives the file the output name, replacing an earlier output.
    int Commit();
    // Drops the file: nothing new remains in the folder.
    void Abandon();

  private:
    int folder_ = -1;
    int file_ = -1;
    std::string name_;
    std::string temp_name_; // the named temporary file, when unnamed files are not available
    bool replaces_ = false; // an earlier output exists; its owner and mode follow
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
};

// Test hook: false makes OutputFile use a named temporary file as on file systems without
// unnamed files. Not used by the program.
void SetUnnamedFilesAllowed(bool allowed);

} // namespace quillon::detail
