// What quillon-convert prints while a run goes on: a line on stdout for each output written,
// one on stderr for each failure, and on a terminal a progress line redrawn in place.
#pragma once

#include "batch/batch.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace quillon::cli {

class Reporter final : public batch::Listener {
  public:
    // `progress`: draw the progress line on stderr (a terminal).
    Reporter(bool quiet, bool progress);

    void CommandStarted(uint64_t command, std::size_t files, uint64_t total_bytes) override;
    void GroupStarted(const batch::Group &group) override;
    void GroupEnded(const batch::Group &group, const batch::Outcome &outcome) override;
    void Progressed(uint64_t command, uint64_t done_bytes, uint64_t total_bytes) override;
    void CommandEnded(uint64_t command, bool stopped) override;

    // Waits until the command has ended, or until `gone` is true when checked after Wake.
    void WaitForEnd(const std::function<bool()> &gone);
    void Wake();

    // Whether a file failed. Read once the command has ended.
    bool Failed() const { return failed_; }
    // The first error writing to stdout, 0 for none.
    int OutputError() const { return output_error_; }

  private:
    // Prints a line on `stream`, the progress line out of its way.
    void Print(std::FILE *stream, const std::string &line);
    // Draws the progress line, unless it was drawn less than a tenth of a second ago and
    // `now_or_never` is false.
    void Draw(bool now_or_never);
    void Clear();

    const bool quiet_;
    const bool progress_;
    const bool stdout_on_terminal_;

    // Progress, on the batch's thread.
    std::size_t files_ = 0, files_done_ = 0;
    uint64_t done_bytes_ = 0, total_bytes_ = 0;
    std::string current_;
    std::size_t drawn_columns_ = 0; // of the progress line on the screen, 0 when not drawn
    std::chrono::steady_clock::time_point last_draw_;

    bool failed_ = false;
    int output_error_ = 0;

    std::mutex mutex_;
    std::condition_variable woken_;
    bool ended_ = false;
};

} // namespace quillon::cli
