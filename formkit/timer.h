// A single-shot timer on the window's thread. One interface; each side of formkit (qt/, win32/)
// implements it.
#pragma once

#include <functional>
#include <memory>

namespace formkit {

class TTimer {
  public:
    explicit TTimer(std::function<void()> on_timer);
    ~TTimer();
    TTimer(const TTimer &) = delete;
    TTimer &operator=(const TTimer &) = delete;

    // Calls on_timer once, `milliseconds` from now (restarting if already started). An exception
    // it throws goes to the application's exception display.
    void Start(int milliseconds);
    void Stop();
    bool Active() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace formkit
