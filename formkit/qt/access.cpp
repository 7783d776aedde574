#include "formkit/access.h"

#include "formkit/common/taskbar.h"
#include "formkit/qt/native.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace formkit {

namespace {

// The control behind a notice: one pixel in the form's corner that draws nothing and takes no
// focus or mouse; to assistive technology a notification named by its text.
class NoticeControl : public QWidget {
    Q_OBJECT
  public:
    explicit NoticeControl(QWidget *parent) : QWidget(parent) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("Notice"));
        setGeometry(0, 0, 1, 1);
    }
};

QAccessibleInterface *NoticeAccessibility(const QString &class_name, QObject *object) {
    if (class_name != QLatin1String(NoticeControl::staticMetaObject.className()) ||
        !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
}

} // namespace

// --- TNotice --------------------------------------------------------------------------------

struct TNotice::Impl {
    TForm *form;
    QPointer<QWidget> notice;
};

TNotice::TNotice(TForm *form) : impl_(new Impl{form, new NoticeControl(qt::Widget(form))}) {
    QAccessible::installFactory(NoticeAccessibility); // kept once, however often installed
    impl_->notice->hide();
}

TNotice::~TNotice() = default;

void TNotice::Announce(const String &text) {
    if (impl_->notice.isNull())
        return;
    // Screen readers speak a notification when it is shown (AT-SPI: "showing" set).
    impl_->notice->hide();
    impl_->notice->setAccessibleName(qt::ToQt(text));
    impl_->notice->lower();
    impl_->notice->show();
}

String TNotice::Text() const {
    return impl_->notice.isNull() ? String() : qt::FromQt(impl_->notice->accessibleName());
}

bool TNotice::NotifyIfInactive(const String &title, const String &text) {
    if (qt::Widget(impl_->form)->isActiveWindow())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString entry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    notify << QApplication::applicationName() << uint(0) << entry << qt::ToQt(title)
           << qt::ToQt(text) << QStringList() << hints << int(-1);
    // Not waited for: a desktop without a notification server just leaves it unanswered.
    bus.asyncCall(notify);
    return true;
}

// --- TFocusKeeper ---------------------------------------------------------------------------

namespace {

int focus_checks = 0; // the window thread's checks after a dialog, counted

// How long after the dialog Qt must see an active window.
constexpr int FocusCheckDelay = 250; // milliseconds

} // namespace

struct TFocusKeeper::Impl {
    QPointer<QWidget> focused;
};

TFocusKeeper::TFocusKeeper() : impl_(new Impl{QApplication::focusWidget()}) {}

TFocusKeeper::~TFocusKeeper() {
    const QPointer<QWidget> focused = impl_->focused;
    if (focused.isNull())
        return;
    QWidget *window = focused->window();
    if (!window->isVisible())
        return;
    window->raise();
    window->activateWindow();
    focused->setFocus(Qt::OtherFocusReason);
    // The window system may hand the window its focus back before Qt has let go of the dialog,
    // or, the window already having it, tell Qt nothing: Qt then sees no active window, and
    // Tab and the screen reader find no focus until the user switches windows. When Qt still
    // sees none a moment later, the window the dialog belonged to is the active one.
    // Only the last dialog's check counts.
    const int check = ++focus_checks;
    QTimer::singleShot(FocusCheckDelay, window, [window, focused, check] {
        if (check != focus_checks || QApplication::activeWindow() != nullptr ||
            !window->isVisible() || QApplication::activeModalWidget() != nullptr)
            return;
        QApplication::setActiveWindow(window);
        if (!focused.isNull())
            focused->setFocus(Qt::ActiveWindowFocusReason);
    });
}

// --- Taskbar progress -----------------------------------------------------------------------

void ShowTaskbarProgress(TWinControl *, bool shown, int value, int maximum) {
    const QString entry = QGuiApplication::desktopFileName();
    if (entry.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/io/github/quillon/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), shown);
    properties.insert(QStringLiteral("progress"),
                      maximum > 0 ? double(value) / double(maximum) : 0.0);
    update << QStringLiteral("application://") + entry + QStringLiteral(".desktop") << properties;
    bus.send(update);
}

} // namespace formkit

#include "access.moc"
