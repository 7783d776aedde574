// When a progress bar shows a new value: the pacing both sides of formkit share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace formkit {

// A bar shows whole percentages of its Steps only, and changes at most once every
// MinChangeInterval: a change that comes sooner is held back until the time is up, then the
// latest value held back is shown.
class ProgressPacing {
  public:
    static constexpr int Steps = 10000;
    static constexpr int MinChangeInterval = 250; // milliseconds

    // The clock changes are timed by (the steady clock unless set).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    ProgressPacing();
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // What the bar does with `done` of `total` (any 64-bit amounts; a total of 0 is none done)
    // while it shows `shown`.
    struct Change {
        int show = -1;          // the step to show now (Shown follows), if any
        int wait = -1;          // else the milliseconds until the value held back is due, if any
        bool stop_wait = false; // the value held back is dropped: stop waiting for it
    };
    Change Progress(uint64_t done, uint64_t total, int shown);
    // The value held back, when the wait for it is over (-1: none).
    int Due() const { return waiting_; }
    // The bar has just changed the value it shows.
    void Shown();

  private:
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> last_change_;
    int waiting_ = -1; // the step a change waits to show, if any
};

} // namespace formkit
