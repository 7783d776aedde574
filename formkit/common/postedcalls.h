// The calls posted to a form (TForm::Post) and the slices they are run in: the queue and the
// timing both sides of formkit share. Each side wakes its form's window for them.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace formkit {

class PostedCalls {
  public:
    PostedCalls() = default;
    PostedCalls(const PostedCalls &) = delete;
    PostedCalls &operator=(const PostedCalls &) = delete;
    // The calls still waiting are dropped, outside the lock.
    ~PostedCalls();

    // Queues `call` (from any thread): true when the form's window is to be woken for it, false
    // when a wake-up is already on its way.
    bool Post(std::function<void()> call);
    // The wake-up could not be sent: the next call posted tries again.
    void WakeFailed();

    // Runs one slice (on the window's thread): the calls waiting, in order, until the slice is
    // over (SliceOver), the first one always; an exception one throws goes to `failed`, called
    // inside the catch block. Then puts the lines added to the memos into their controls. True
    // when calls are left: the wake-up for them stays on its way, and the side sends it (or
    // calls WakeFailed).
    bool RunSlice(const std::function<void()> &failed);

    // Whether a slice is being run (on the window's thread). TForm::SliceOver tells whether it
    // is used up.
    static bool InSlice();

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    bool wake_pending_ = false; // a wake-up is on its way for `calls_` (under the mutex)
};

} // namespace formkit
