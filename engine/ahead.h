// Converts a known list of sources ahead of the caller, on a second thread, so that a program can
// start converting the files it was started with while its windows are still coming up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon {

// The outcome of one ConvertRawFile call.
struct AheadResult {
    int status = 0;
    std::string error_text; // empty on success
};

// Converts `paths` one after another, in order, on its own thread. It stops after the first
// failure, so that nothing after a failed source is converted before the caller has reported
// that failure; the caller converts the rest itself. Only one conversion ever runs at a time:
// the caller takes each result in turn with Take, and anything else stops the thread first.
class ConversionsAhead {
  public:
    explicit ConversionsAhead(std::vector<std::string> paths);
    // Stops after the source being converted, if any, and waits for the thread.
    ~ConversionsAhead();
    ConversionsAhead(const ConversionsAhead &) = delete;
    ConversionsAhead &operator=(const ConversionsAhead &) = delete;

    // The result for `path` when it is the next source of the list and the thread converts it
    // (waiting until it has); nothing otherwise, after which the thread has stopped and converts
    // no more: the caller converts `path` itself.
    std::optional<AheadResult> Take(const std::string &path);

    // Stops after the source being converted, if any, and waits for the thread.
    void Stop();

  private:
    void Run();

    const std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable converted_;
    std::vector<AheadResult> results_; // in the order of paths_
    std::size_t taken_ = 0;            // results handed out by Take
    bool stopping_ = false;            // asked to stop
    bool finished_ = false;            // the thread converts no more
    std::thread thread_;               // last: starts once the members above exist
};

} // namespace quillon
