// Telling the user what happened away from the keyboard focus (screen readers, the desktop's
// notifications, the taskbar), and keeping the focus where the user left it. One interface; each
// side of formkit (qt/, win32/) implements it.
#pragma once

#include "formkit/controls.h"

#include <memory>

namespace formkit {

// A notice on a form that screen readers speak at once without moving the keyboard focus (on Qt
// a control of the notification role, invisible to the eye, shown anew with each text; on Win32
// a UI Automation notification event raised on the form's window).
class TNotice {
  public:
    explicit TNotice(TForm *form);
    ~TNotice();
    TNotice(const TNotice &) = delete;
    TNotice &operator=(const TNotice &) = delete;

    // Gives screen readers `text` to speak now. Where the system has no way to (Win32 before
    // Windows 10 1709, wine) the text is only kept.
    void Announce(const String &text);
    // The last text announced.
    String Text() const;
    // When the form's window is not the active one, draws the user's attention to `text`: a
    // desktop notification titled `title` (org.freedesktop.Notifications), or on Win32 the
    // form's taskbar button flashing until the window is activated. True when it did.
    bool NotifyIfInactive(const String &title, const String &text);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps the keyboard focus across a modal dialog: remembers the focused control when made and,
// when destroyed, makes its window the active one again and gives the control its focus back.
class TFocusKeeper {
  public:
    TFocusKeeper();
    ~TFocusKeeper();
    TFocusKeeper(const TFocusKeeper &) = delete;
    TFocusKeeper &operator=(const TFocusKeeper &) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace formkit
