/*
 * Runs ConvertRawFile over a list of paths on a second thread and hands out the results in list
 * order. Run appends each result under the mutex, where Take waits for the next one. A request out
 * of order makes Take stop the thread.
 */
#include "ahead.h"

#include "convert.h"
#include "format.h"

namespace quillon {

ConversionsAhead::ConversionsAhead(std::vector<std::string> paths)
    : paths_(std::move(paths)), thread_(&ConversionsAhead::Run, this) {}

ConversionsAhead::~ConversionsAhead() {
    Stop();
}

void ConversionsAhead::Run() {
    for (const std::string &path : paths_) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
        char error_text[ErrorTextSize] = "";
        AheadResult result;
        result.status = ConvertRawFile(path.c_str(), error_text);
        if (result.status != StatusOk)
            result.error_text = error_text;
        // Held until the iteration ends, so it also covers the status check; break releases it
        // before the lock below.
        const std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
        converted_.notify_all();
        if (results_.back().status != StatusOk)
            break;
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    converted_.notify_all();
}

std::optional<AheadResult> ConversionsAhead::Take(const std::string &path) {
    {
        std::unique_lock lock(mutex_);
        if (taken_ < paths_.size() && paths_[taken_] == path && !stopping_) {
            // If the second of three paths fails, finished_ wakes the Take for the third, which
            // returns nothing.
            converted_.wait(lock, [this] { return results_.size() > taken_ || finished_; });
            if (results_.size() > taken_)
                return std::move(results_[taken_++]);
        }
    }
    // Called with the lock released: Stop locks the same mutex and joins a thread that needs it.
    Stop();
    return std::nullopt;
}

void ConversionsAhead::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

} // namespace quillon
