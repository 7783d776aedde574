#include "formkit/common/progresspacing.h"

#include <algorithm>

formkit::ProgressPacing::ProgressPacing()
    : clock_([] { return std::chrono::steady_clock::now(); }) {}

formkit::ProgressPacing::Change formkit::ProgressPacing::Progress(uint64_t done, uint64_t total,
                                                                  int shown) {
    // Whole percentages only.
    const uint64_t percent = total == 0 ? 0 : std::min(done, total) * 100 / total;
    const int step = static_cast<int>(percent) * (Steps / 100);
    Change change;
    if (step == shown) {
        waiting_ = -1;
        change.stop_wait = true;
        return change;
    }
    const auto now = clock_();
    const auto interval = std::chrono::milliseconds(MinChangeInterval);
    if (!last_change_ || now - *last_change_ >= interval) {
        change.show = step;
        return change;
    }
    waiting_ = step;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*last_change_ + interval - now);
    change.wait = static_cast<int>(std::max<int64_t>(1, left.count()));
    return change;
}

void formkit::ProgressPacing::Shown() {
    waiting_ = -1;
    last_change_ = clock_();
}
