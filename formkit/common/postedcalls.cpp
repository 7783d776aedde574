#include "formkit/common/postedcalls.h"

#include "formkit/common/pendingmemos.h"
#include "formkit/controls.h"

#include <optional>
#include <utility>

namespace formkit {

namespace {

// When the slice being run started (the window's thread only).
std::optional<std::chrono::steady_clock::time_point> slice_start;

} // namespace

PostedCalls::~PostedCalls() {
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock(mutex_);
    dropped.swap(calls_);
}

bool PostedCalls::Post(std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (wake_pending_)
        return false;
    wake_pending_ = true;
    return true;
}

void PostedCalls::WakeFailed() {
    const std::lock_guard lock(mutex_);
    wake_pending_ = false;
}

bool PostedCalls::InSlice() {
    return slice_start.has_value();
}

bool TForm::SliceOver() {
    return slice_start && (std::chrono::steady_clock::now() - *slice_start >=
                               std::chrono::milliseconds(SliceMilliseconds) ||
                           PendingLines() >= TMemo::BatchLines);
}

bool PostedCalls::RunSlice(const std::function<void()> &failed) {
    const auto outer = slice_start; // a call that waits in a loop of its own (a box) runs slices
    slice_start = std::chrono::steady_clock::now();
    bool more = false;
    for (bool first = true;; first = false) {
        std::function<void()> call;
        {
            const std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                wake_pending_ = false;
                break;
            }
            if (!first && TForm::SliceOver()) {
                more = true; // the wake-up stays on its way: the side sends it
                break;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
            // Calls posted while this one runs (it may show a box) wake the window again.
            if (calls_.empty())
                wake_pending_ = false;
        }
        try {
            call();
        } catch (...) {
            failed();
        }
    }
    slice_start = outer;
    FlushLines();
    return more;
}

} // namespace formkit
