// What every control has: its window (made, placed, its font, tooltip and accessible name), and
// the window procedure every control's window goes through.
#include "formkit/win32/win32.h"

#include "formkit/common/taskbar.h"

#include <vssym32.h>
// The GUIDs of the accessibility services are defined here.
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <cwchar>
#include <optional>

using namespace formkit;
using Impl = TImplAccess::Impl;

namespace {

int next_control_id = 100;

} // namespace

std::wstring formkit::Crlf(const String &text) {
    std::wstring wide = ToWide(text), out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r'))
            out += L'\r';
        out += wide[i];
    }
    return out;
}

TWinControl *formkit::ControlOfWindow(HWND window) {
    if (window == nullptr)
        return nullptr;
    if (auto *control = static_cast<TWinControl *>(GetPropW(window, ControlProperty)))
        return control;
    TForm *form = FormOfWindow(window);
    return form != nullptr && form->Handle() == window ? form : nullptr;
}

namespace {

bool FaceInstalled(const std::wstring &face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool *>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The face a font is drawn in: "MS Sans Serif", a bitmap face of few sizes, by its scalable
// successor; a face that is not installed by the first fallback that is.
std::wstring ShownFace(const String &face, const std::vector<String> &fallbacks) {
    const std::wstring name = face == "MS Sans Serif" ? L"Microsoft Sans Serif" : ToWide(face);
    if (fallbacks.empty() || FaceInstalled(name))
        return name;
    for (const String &fallback : fallbacks)
        if (FaceInstalled(ToWide(fallback)))
            return ToWide(fallback);
    return name;
}

HFONT MakeFont(const std::wstring &name, int height, bool bold, UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = -MulDiv(height, static_cast<int>(dpi), 96);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(font.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

// The face of the system's message boxes, for controls of a form that names none.
String DefaultFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return FromWide(std::wstring(metrics.lfMessageFont.lfFaceName));
    return "Segoe UI";
}

IAccPropServices *AccessibilityServices() {
    static IAccPropServices *services = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IAccPropServices, reinterpret_cast<void **>(&services))))
            services = nullptr;
    }
    return services;
}

} // namespace

// --- TWinControl ---------------------------------------------------------------------------

TWinControl::TWinControl(TWinControl *parent) : impl_(std::make_unique<Impl>()), parent_(parent) {
    impl_->kind = TControlKind::Form;
    if (parent_ != nullptr)
        parent_->children_.push_back(this);
}

TWinControl::~TWinControl() {
    while (!children_.empty()) {
        TWinControl *child = children_.back();
        children_.pop_back();
        child->parent_ = nullptr;
        delete child;
    }
    if (parent_ != nullptr) {
        auto &siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        if (TForm *form = Form()) {
            auto &order = form->impl_->tab_order;
            order.erase(std::remove(order.begin(), order.end(), this), order.end());
        }
    }
    if (handle_ != nullptr) {
        if (!impl_->accessible_name.empty())
            if (IAccPropServices *services = AccessibilityServices()) {
                MSAAPROPID name = PROPID_ACC_NAME;
                services->ClearHwndProps(handle_, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                         &name, 1);
            }
        if (impl_->kind == TControlKind::Form) {
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        } else {
            RemoveWindowSubclass(handle_, Impl::ControlProc, 0);
            RemovePropW(handle_, ControlProperty);
        }
        DestroyWindow(handle_);
    }
    if (impl_->font != nullptr)
        DeleteObject(impl_->font);
    if (impl_->theme != nullptr)
        CloseThemeData(impl_->theme);
    if (impl_->glyph_bitmap != nullptr)
        DeleteObject(impl_->glyph_bitmap);
    if (impl_->glyph_grey != nullptr)
        DeleteObject(impl_->glyph_grey);
}

TForm *TWinControl::Form() {
    TWinControl *control = this;
    while (control->impl_->kind != TControlKind::Form && control->parent_ != nullptr)
        control = control->parent_;
    return control->impl_->kind == TControlKind::Form ? static_cast<TForm *>(control) : nullptr;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (impl_->kind == TControlKind::Form) {
        auto *form = static_cast<TForm *>(this);
        form->SetClientSize(width, height);
        SetWindowPos(handle_, nullptr, Scale(left, impl_->dpi), Scale(top, impl_->dpi), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    Impl::ApplyBounds(this);
}

String TWinControl::Caption() const {
    if (handle_ == nullptr)
        return String();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
    const int length = GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()));
    return FromWide(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

void TWinControl::SetCaption(const String &caption) {
    SetWindowTextW(handle_, ToWide(caption).c_str());
    if (impl_->kind == TControlKind::Button)
        InvalidateRect(handle_, nullptr, FALSE);
}

void TWinControl::SetHint(const String &hint) {
    impl_->hint = hint;
    Impl::ApplyHint(this);
}

void TWinControl::SetAccessibleName(const String &name) {
    impl_->accessible_name = name;
    Impl::ApplyAccessibleName(this);
}

void TWinControl::SetFontName(const String &name) {
    impl_->font_name = name;
    Impl::ApplyFont(this);
}

void TWinControl::SetFontHeight(int pixels) {
    impl_->font_height = pixels;
    Impl::ApplyFont(this);
}

void TWinControl::AddFallbackFace(const String &face) {
    impl_->fallback_faces.push_back(face);
    Impl::ApplyFont(this);
}

void TWinControl::SetFontBold(bool bold) {
    impl_->font_bold = bold ? 1 : 0;
    Impl::ApplyFont(this);
}

bool TWinControl::Visible() const {
    return handle_ != nullptr && IsWindowVisible(handle_);
}

void TWinControl::SetVisible(bool visible) {
    if (impl_->kind == TControlKind::Form) {
        auto *form = static_cast<TForm *>(this);
        visible ? form->Show() : form->Hide();
        return;
    }
    // The focus leaves a control that is hidden for the next one, as it does in a dialog.
    if (!visible && Focused())
        if (TForm *form = Form())
            Impl::MoveFocus(form, true);
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
    if (impl_->kind == TControlKind::ProgressBar) // the taskbar button shows it too
        ShowTaskbarProgress(this, visible, impl_->step, TProgressBar::Steps);
}

bool TWinControl::Enabled() const {
    return handle_ != nullptr && IsWindowEnabled(handle_);
}

void TWinControl::SetEnabled(bool enabled) {
    if (!enabled && Focused())
        if (TForm *form = Form())
            Impl::MoveFocus(form, true);
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool TWinControl::Focused() const {
    return handle_ != nullptr && GetFocus() == handle_;
}

void TWinControl::SetFocus() {
    if (handle_ != nullptr)
        ::SetFocus(handle_);
}

// --- The windows behind the controls -------------------------------------------------------

TForm *Impl::AsForm(TWinControl *control) {
    return control != nullptr && control->impl_->kind == TControlKind::Form
               ? static_cast<TForm *>(control)
               : nullptr;
}

void Impl::Create(TWinControl *control, const WindowKind &kind) {
    Impl &d = *control->impl_;
    const wchar_t *window_class = kind.window_class;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | kind.style;
    const DWORD ex_style = kind.ex_style;
    HWND old = control->handle_;
    const bool visible = old == nullptr || (GetWindowLongPtrW(old, GWL_STYLE) & WS_VISIBLE) != 0;
    if (visible)
        style |= WS_VISIBLE;
    if (old != nullptr && !IsWindowEnabled(old))
        style |= WS_DISABLED;
    HWND parent = control->parent_ != nullptr ? control->parent_->handle_ : nullptr;
    const int id = old != nullptr ? GetDlgCtrlID(old) : next_control_id++;
    HWND window = CreateWindowExW(ex_style, window_class, L"", style, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return;
    SetPropW(window, ControlProperty, control);
    SetWindowSubclass(window, ControlProc, 0, reinterpret_cast<DWORD_PTR>(control));
    control->handle_ = window;
    if (old != nullptr) {
        // A memo made again for a new style: its text, place in the tab order, tooltip, name.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(old)) + 1, L'\0');
        const int length = GetWindowTextW(old, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::max(length, 0)));
        const bool focused = GetFocus() == old;
        SetWindowPos(window, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RemoveWindowSubclass(old, ControlProc, 0);
        RemovePropW(old, ControlProperty);
        DestroyWindow(old);
        SetWindowTextW(window, text.c_str());
        if (focused)
            ::SetFocus(window);
        if (!d.hint.empty())
            ApplyHint(control);
        if (!d.accessible_name.empty())
            ApplyAccessibleName(control);
    }
    if (kind.made != nullptr)
        kind.made(window, d);
    ApplyFont(control);
    ApplyBounds(control);
}

void Impl::ApplyFont(TWinControl *control) {
    if (control->handle_ == nullptr)
        return;
    TForm *form = control->Form();
    const Impl &own = *control->impl_;
    const Impl *shared = form != nullptr ? form->impl_.get() : &own;
    String face = !own.font_name.empty() ? own.font_name : shared->font_name;
    if (face.empty())
        face = DefaultFace();
    const int height = own.font_height > 0       ? own.font_height
                       : shared->font_height > 0 ? shared->font_height
                                                 : 12;
    const bool bold = own.font_bold >= 0 ? own.font_bold == 1 : shared->font_bold == 1;
    const UINT dpi = form != nullptr ? form->impl_->dpi : WindowDpi(control->handle_);
    HFONT font = MakeFont(ShownFace(face, own.fallback_faces), height, bold, dpi);
    SendMessageW(control->handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (control->impl_->font != nullptr)
        DeleteObject(control->impl_->font);
    control->impl_->font = font;
    if (control->impl_->kind == TControlKind::Form)
        for (TWinControl *child : control->children_)
            ApplyFont(child);
}

RECT Impl::Placement(TForm *form, TWinControl *control) {
    const Impl &f = *form->impl_;
    const UINT dpi = f.dpi;
    int grown_x = 0, grown_y = 0;
    if (f.client_width > 0 && f.client_height > 0) {
        RECT client{};
        GetClientRect(form->handle_, &client);
        grown_x = std::max(0, static_cast<int>(client.right) - Scale(f.client_width, dpi));
        grown_y = std::max(0, static_cast<int>(client.bottom) - Scale(f.client_height, dpi));
    }
    const int left = Scale(control->left_, dpi), top = Scale(control->top_, dpi);
    const formkit::Placement designed{left, top,
                                      Scale(control->left_ + control->width_, dpi) - left,
                                      Scale(control->top_ + control->height_, dpi) - top};
    const formkit::Placement p =
        formkit::FollowEdges(designed, control->anchors_, grown_x, grown_y);
    return {p.left, p.top, p.left + p.width, p.top + p.height};
}

void Impl::ApplyBounds(TWinControl *control) {
    TForm *form = control->Form();
    if (control->handle_ == nullptr || form == nullptr || form == control)
        return;
    const RECT r = Placement(form, control);
    SetWindowPos(control->handle_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Impl::FollowEdges(TForm *form) {
    if (form->children_.empty())
        return;
    HDWP positions = BeginDeferWindowPos(static_cast<int>(form->children_.size()));
    for (TWinControl *control : form->children_) {
        if (control->handle_ == nullptr)
            continue;
        const RECT r = Placement(form, control);
        if (positions != nullptr)
            positions =
                DeferWindowPos(positions, control->handle_, nullptr, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (positions != nullptr)
        EndDeferWindowPos(positions);
}

void Impl::ApplyHint(TWinControl *control) {
    TForm *form = control->Form();
    if (form == nullptr || control->handle_ == nullptr)
        return;
    Impl &f = *form->impl_;
    if (f.tooltip == nullptr) {
        if (control->impl_->hint.empty())
            return;
        f.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form->handle_,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        // Lines break where the hint breaks them.
        SendMessageW(f.tooltip, TTM_SETMAXTIPWIDTH, 0, Scale(640, f.dpi));
        SendMessageW(f.tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }
    std::wstring text = Crlf(control->impl_->hint);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE; // also understood without the visual styles' comctl32
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form->handle_;
    tool.uId = reinterpret_cast<UINT_PTR>(control->handle_);
    tool.lpszText = text.data();
    SendMessageW(f.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!text.empty())
        SendMessageW(f.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Impl::ApplyAccessibleName(TWinControl *control) {
    if (control->handle_ == nullptr || control->impl_->accessible_name.empty())
        return;
    // Screen readers ask the window's accessible object; the accessibility services give it
    // this name. Where they are missing the control keeps its own.
    if (IAccPropServices *services = AccessibilityServices()) {
        const std::wstring name = ToWide(control->impl_->accessible_name);
        services->SetHwndPropStr(control->handle_, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_NAME, name.c_str());
    }
}

LRESULT CALLBACK Impl::ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR, DWORD_PTR data) {
    auto *control = reinterpret_cast<TWinControl *>(data);
    try {
        // The control's own kind first: a button's, a memo's, a progress bar's messages.
        if (control->impl_->message != nullptr)
            if (const std::optional<LRESULT> result =
                    control->impl_->message(control, window, message, wparam, lparam))
                return *result;
        switch (message) {
        case WM_FORMKIT_FLUSH:
            return 0;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, ControlProc, 0);
            RemovePropW(window, ControlProperty);
            break;
        default:
            break;
        }
    } catch (...) {
        ShowCaughtException();
    }
    return DefSubclassProc(window, message, wparam, lparam);
}
