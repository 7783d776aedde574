// Telling the user what happened away from the keyboard focus (screen readers, the taskbar),
// and keeping the focus where the user left it: the Win32 side.
#pragma once

#include "controls.h"

// A notice on a form that screen readers speak at once without moving the keyboard focus: a UI
// Automation notification event (Narrator, NVDA) raised on the form's window.
class TNotice {
  public:
    explicit TNotice(TForm *form) : form_(form) {}
    TNotice(const TNotice &) = delete;
    TNotice &operator=(const TNotice &) = delete;

    // Gives screen readers `text` to speak now. Where the system lacks UI Automation's
    // notification event (before Windows 10 1709, wine) the text is only kept.
    void Announce(const String &text);
    // The last text announced.
    String Text() const { return text_; }
    // When the form's window is not the active one, draws the user's attention: its taskbar
    // button flashes until the window is activated. True when it did.
    bool NotifyIfInactive(const String &title, const String &text);

  private:
    TForm *form_;
    String text_;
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
    HWND__ *focused_;
};

// Shows `value` of `maximum` on the taskbar button of `window`'s form (ITaskbarList3); `shown`
// false takes it away. Without the taskbar's interface (wine) nothing is shown.
void ShowTaskbarProgress(TWinControl *window, bool shown, int value, int maximum);
