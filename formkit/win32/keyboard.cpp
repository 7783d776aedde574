// The form-level keyboard: Tab between the controls, Return and Escape.
#include "formkit/win32/win32.h"

#include <algorithm>

using namespace formkit;
using Impl = TImplAccess::Impl;

bool formkit::Focusable(TWinControl *control) {
    HWND window = control->Handle();
    return window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window) &&
           (GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP) != 0;
}

bool Impl::KeyPressed(TForm *form, formkit::Key key) {
    try {
        if (TFormAccess::Key(form, key))
            return true;
    } catch (...) {
        ShowCaughtException();
        return true;
    }
    if (key != Key::Escape)
        return false;
    for (TWinControl *control : form->children_) {
        if (control->impl_->kind != TControlKind::Button)
            continue;
        auto *button = static_cast<TButton *>(control);
        if (button->Cancel() && button->Visible() && button->Enabled()) {
            button->Click();
            return true;
        }
    }
    return false;
}

void Impl::MoveFocus(TForm *form, bool forward) {
    // The tab order: the controls it names, then the others in the order they were made.
    std::vector<TWinControl *> order = form->impl_->tab_order;
    for (TWinControl *control : form->children_)
        if (std::find(order.begin(), order.end(), control) == order.end())
            order.push_back(control);
    if (order.empty())
        return;
    HWND focus = GetFocus();
    while (focus != nullptr && GetParent(focus) != form->handle_ && focus != form->handle_)
        focus = GetParent(focus);
    const auto current = std::find_if(order.begin(), order.end(), [&](TWinControl *control) {
        return focus != nullptr && control->handle_ == focus;
    });
    const auto size = static_cast<std::ptrdiff_t>(order.size());
    std::ptrdiff_t index = current == order.end() ? (forward ? -1 : size) : current - order.begin();
    for (std::ptrdiff_t tried = 0; tried < size; ++tried) {
        index = ((forward ? index + 1 : index - 1) % size + size) % size;
        TWinControl *next = order[static_cast<std::size_t>(index)];
        if (next->handle_ != focus && Focusable(next)) {
            ::SetFocus(next->handle_);
            form->impl_->last_focus = next->handle_;
            return;
        }
    }
}

bool formkit::TranslateFormKey(const MSG &message) {
    return Impl::TranslateKey(message);
}

bool Impl::TranslateKey(const MSG &message) {
    if (message.message != WM_KEYDOWN)
        return false;
    TForm *form = FormOfWindow(message.hwnd);
    if (form == nullptr)
        return false;
    const auto key = static_cast<int>(message.wParam);
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control_key = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (key == VK_TAB && !control_key && !alt) {
        const LRESULT code = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam,
                                          reinterpret_cast<LPARAM>(&message));
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            return false;
        MoveFocus(form, !shift);
        // Keyboard users see where the focus is.
        SendMessageW(form->Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        return true;
    }
    if ((key != VK_RETURN && key != VK_ESCAPE) || shift || control_key || alt)
        return false;
    TWinControl *focused = ControlOfWindow(message.hwnd);
    const TControlKind kind = focused != nullptr ? focused->impl_->kind : TControlKind::Form;
    if (kind == TControlKind::Button && key == VK_RETURN) {
        // Return and Enter press the focused button, once however long they are held.
        if ((message.lParam & (1 << 30)) == 0)
            static_cast<TButton *>(focused)->Click();
        return true;
    }
    if (kind == TControlKind::Memo && key == VK_RETURN && !focused->impl_->read_only)
        return false; // a new line
    KeyPressed(form, key == VK_RETURN ? Key::Return : Key::Escape);
    return true;
}
