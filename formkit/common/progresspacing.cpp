#include "formkit/common/progresspacing.h"

#include <algorithm>

namespace formkit {

ProgressPacing::ProgressPacing(std::function<void(int step)> show)
    : show_(std::move(show)), clock_([] { return std::chrono::steady_clock::now(); }),
      wait_([this] {
          if (waiting_ >= 0)
              Show(waiting_);
      }) {}

void ProgressPacing::Progress(uint64_t done, uint64_t total, int shown) {
    // Whole percentages only.
    const uint64_t percent = total == 0 ? 0 : std::min(done, total) * 100 / total;
    const int step = static_cast<int>(percent) * (Steps / 100);
    if (step == shown) { // what was held back is no longer wanted
        waiting_ = -1;
        wait_.Stop();
        return;
    }
    const auto now = clock_();
    const auto interval = std::chrono::milliseconds(MinChangeInterval);
    if (!last_change_ || now - *last_change_ >= interval) {
        Show(step);
        return;
    }
    waiting_ = step;
    if (wait_.Active())
        return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*last_change_ + interval - now);
    wait_.Start(static_cast<int>(std::max<int64_t>(1, left.count())));
}

void ProgressPacing::Show(int step) {
    wait_.Stop();
    waiting_ = -1;
    last_change_ = clock_();
    show_(step);
}

} // namespace formkit
