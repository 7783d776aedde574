// When a progress bar shows a new value: the pacing both sides of formkit share.
#pragma once

#include "formkit/timer.h"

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

    // `show` puts a step on the bar: at once, or once the wait for it is over (on the window's
    // thread).
    explicit ProgressPacing(std::function<void(int step)> show);

    // The clock changes are timed by (the steady clock unless set).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // `done` of `total` (any 64-bit amounts; a total of 0 is none done), while the bar shows the
    // step `shown`.
    void Progress(uint64_t done, uint64_t total, int shown);

  private:
    void Show(int step);

    std::function<void(int)> show_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> last_change_;
    int waiting_ = -1; // the step held back, if any
    TTimer wait_;      // until the step held back is due
};

} // namespace formkit
