// The form-level keyboard, as a dialog's: Windows' dialog manager (IsDialogMessage) moves the
// focus with Tab, presses the focused button with Return and gives Escape and the Return no
// control used to the form.
#include "formkit/win32/win32.h"

namespace formkit {

void TForm::Impl::KeyPressed(Key key) {
    try {
        if (TFormAccess::Key(Self(), key))
            return;
    } catch (...) {
        ShowCaughtException();
        return;
    }
    if (key != Key::Escape)
        return;
    for (TWinControl *child : children) {
        auto *button = dynamic_cast<TButton *>(child);
        if (button != nullptr && button->Cancel() && button->Visible() && button->Enabled()) {
            button->Click();
            return;
        }
    }
}

void TForm::Impl::MoveFocus(bool forward) {
    HWND focus = GetFocus();
    if (focus != nullptr && !IsChild(window, focus))
        focus = nullptr;
    // Without a focused control, forward starts at the first one (the one after the last),
    // backward at the last one.
    HWND from = focus;
    if (from == nullptr) {
        from = GetWindow(window, GW_CHILD);
        if (from == nullptr)
            return;
        if (forward)
            from = GetWindow(from, GW_HWNDLAST);
    }
    HWND next = GetNextDlgTabItem(window, from, forward ? FALSE : TRUE);
    if (next != nullptr && next != focus && (GetWindowLongPtrW(next, GWL_STYLE) & WS_TABSTOP)) {
        ::SetFocus(next);
        last_focus = next;
    }
}

bool DialogMessage(MSG &message) {
    TForm *form = FormOfWindow(message.hwnd);
    return form != nullptr && IsDialogMessageW(form->Native().window, &message);
}

} // namespace formkit
