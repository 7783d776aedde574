// The single-shot timer on Qt.
#include "formkit/timer.h"

#include "formkit/application.h"

#include <QTimer>

namespace formkit {

// Runs a stored callback from a single-shot QTimer's timeout, where exceptions are caught because
// they must not pass through Qt's event loop.
struct TTimer::Impl {
    std::function<void()> on_timer;
    QTimer timer;
};

TTimer::TTimer(std::function<void()> on_timer) : impl_(std::make_unique<Impl>()) {
    impl_->on_timer = std::move(on_timer);
    impl_->timer.setSingleShot(true);
    // `this` stays valid: a TTimer cannot be copied, and the connection ends with its QTimer.
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        try {
            impl_->on_timer();
        } catch (...) {
            Application->HandleException();
        }
    });
}

TTimer::~TTimer() = default;

void TTimer::Start(int milliseconds) {
    impl_->timer.start(milliseconds);
}

void TTimer::Stop() {
    impl_->timer.stop();
}

bool TTimer::Active() const {
    return impl_->timer.isActive();
}

} // namespace formkit
