// Telling the user what happened away from the keyboard focus (screen readers, the desktop's
// notifications, the taskbar), and keeping the focus where the user left it.
#pragma once

#include "controls.h"

#include <QPointer>

// A notice on a form that screen readers speak at once without moving the keyboard focus: a
// control of the notification role, invisible to the eye, shown anew with each text.
class TNotice {
  public:
    explicit TNotice(TForm *form);
    TNotice(const TNotice &) = delete;
    TNotice &operator=(const TNotice &) = delete;

    // Gives screen readers `text` to speak now.
    void Announce(const String &text);
    // The last text announced.
    String Text() const;
    // When the form's window is not the active one, draws the user's attention to `text`: a
    // desktop notification (org.freedesktop.Notifications) titled `title`. True when it did.
    bool NotifyIfInactive(const String &title, const String &text);

  private:
    TForm *form_;
    QPointer<QWidget> notice_;
};

// Keeps the keyboard focus across a modal dialog: remembers the focused control when made and,
// when destroyed, makes its window the active one again and gives the control its focus back.
class TFocusKeeper {
  public:
    TFocusKeeper();
    ~TFocusKeeper();
    TFocusKeeper(const TFocusKeeper &) = delete;
    TFocusKeeper &operator=(const TFocusKeeper &) = delete;

    // How long after the dialog Qt must see an active window.
    static constexpr int FocusCheckDelay = 250; // milliseconds

  private:
    QPointer<QWidget> focused_;
};

// Shows `value` of `maximum` on the program's entry in the desktop's launcher or task manager
// where it offers one (com.canonical.Unity.LauncherEntry: KDE's task manager, docks); `shown`
// false takes it away. `window` is the window the progress is shown in.
void ShowTaskbarProgress(TWinControl *window, bool shown, int value, int maximum);
