// Forms and the window loop's part in them: the window class, the form's window procedure, the
// calls posted to a form, dropped files, timers.
#include "formkit/win32/win32.h"

#include <shellapi.h>

#include "formkit/common/pendingmemos.h"

#include <algorithm>
#include <map>
#include <optional>

using namespace formkit;
using Impl = TImplAccess::Impl;

namespace {

const wchar_t form_class[] = L"FormkitForm";
ATOM form_atom = 0;

} // namespace

// --- Window classes, DPI -------------------------------------------------------------------

void formkit::RegisterClasses() {
    if (form_atom != 0)
        return;
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::FormProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    if (window_class.hIcon == nullptr)
        window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = form_class;
    form_atom = RegisterClassExW(&window_class);
}

const wchar_t *formkit::FormClassName() {
    return form_class;
}

UINT formkit::WindowDpi(HWND window) {
    using GetDpi = UINT(WINAPI *)(HWND);
    static const auto get_dpi = Load<GetDpi>(L"user32.dll", "GetDpiForWindow");
    if (get_dpi != nullptr && window != nullptr)
        if (const UINT dpi = get_dpi(window))
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE formkit::FrameSize(HWND window, int client_width, int client_height, UINT dpi) {
    using Adjust = BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = Load<Adjust>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT rect{0, 0, Scale(client_width, dpi), Scale(client_height, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

TForm *formkit::FormOfWindow(HWND window) {
    HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
    if (root == nullptr || form_atom == 0 ||
        static_cast<ATOM>(GetClassLongPtrW(root, GCW_ATOM)) != form_atom)
        return nullptr;
    return reinterpret_cast<TForm *>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

// --- Window procedures ---------------------------------------------------------------------

LRESULT CALLBACK Impl::FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto *form =
            static_cast<TForm *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->handle_ = window;
    }
    auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    try {
        return FormMessage(form, message, wparam, lparam);
    } catch (...) {
        ShowCaughtException();
        return 0;
    }
}

LRESULT Impl::FormMessage(TForm *form, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = form->handle_;
    switch (message) {
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            FollowEdges(form);
        break;
    case WM_GETMINMAXINFO:
        if (LimitSize(form, *reinterpret_cast<MINMAXINFO *>(lparam)))
            return 0;
        break;
    case WM_DPICHANGED:
        DpiChanged(form, LOWORD(wparam), *reinterpret_cast<const RECT *>(lparam));
        return 0;
    case WM_CLOSE:
        Close(form);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wparam != 0 && TerminateWithSession())
            EndSession(); // destroys this form too: nothing of it is touched after
        return 0;
    case WM_FORMKIT_POST:
        RunPosted(form);
        return 0;
    case WM_TIMER:
        if (wparam != PostTimerId)
            break;
        KillTimer(window, PostTimerId);
        RunPosted(form);
        return 0;
    case WM_FORMKIT_TERMINATE:
        if (Application != nullptr)
            Application->Terminate();
        return 0;
    case WM_DROPFILES:
        DropFiles(form, reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE)
            Deactivate(form);
        else
            Activate(form);
        return 0;
    case WM_SETFOCUS:
        Activate(form);
        return 0;
    case WM_THEMECHANGED:
    case WM_SYSCOLORCHANGE:
        CloseThemes(form, true);
        break;
    default:
        // What the form's controls ask of it: their clicks, drawing and colours.
        if (const std::optional<LRESULT> result = ChildMessage(message, wparam, lparam))
            return *result;
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::optional<LRESULT> Impl::ChildMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
            TWinControl *control = ControlOfWindow(reinterpret_cast<HWND>(lparam));
            if (control != nullptr && control->impl_->kind == TControlKind::Button) {
                static_cast<TButton *>(control)->Click();
                return 0;
            }
        }
        return std::nullopt;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
        TWinControl *control = ControlOfWindow(item->hwndItem);
        if (control != nullptr && control->impl_->kind == TControlKind::Button) {
            DrawButton(static_cast<TButton *>(control), *item);
            return TRUE;
        }
        return std::nullopt;
    }
    case WM_CTLCOLORSTATIC: {
        // A read-only memo keeps the white of text to read.
        TWinControl *control = ControlOfWindow(reinterpret_cast<HWND>(lparam));
        if (control != nullptr && control->impl_->kind == TControlKind::Memo) {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool Impl::LimitSize(TForm *form, MINMAXINFO &info) {
    const Impl &d = *form->impl_;
    if (d.min_width <= 0 && d.min_height <= 0)
        return false;
    const SIZE frame = FrameSize(form->handle_, d.min_width, d.min_height, d.dpi);
    info.ptMinTrackSize.x = frame.cx;
    info.ptMinTrackSize.y = frame.cy;
    return true;
}

void Impl::DpiChanged(TForm *form, UINT dpi, const RECT &suggested) {
    Impl &d = *form->impl_;
    HWND window = form->handle_;
    d.dpi = dpi;
    // Themes are opened for one DPI: the buttons open theirs again when next drawn.
    CloseThemes(form, false);
    ApplyFont(form);
    if (d.tooltip != nullptr)
        SendMessageW(d.tooltip, TTM_SETMAXTIPWIDTH, 0, Scale(640, d.dpi));
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    FollowEdges(form);
    InvalidateRect(window, nullptr, TRUE);
}

void Impl::CloseThemes(TForm *form, bool repaint) {
    for (TWinControl *control : form->children_) {
        if (control->impl_->theme != nullptr)
            CloseThemeData(control->impl_->theme);
        control->impl_->theme = nullptr;
        control->impl_->theme_open = false;
        if (repaint)
            InvalidateRect(control->handle_, nullptr, TRUE);
    }
}

void Impl::Close(TForm *form) {
    if (Application != nullptr && Application->MainForm() == form)
        Application->Terminate();
    else
        form->Hide();
}

void Impl::Deactivate(TForm *form) {
    // The control that had the focus gets it back when the form is active again.
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(form->handle_, focus))
        form->impl_->last_focus = focus;
}

void Impl::Activate(TForm *form) {
    // The focus goes back to the control that had it, or the first one in tab order.
    Impl &d = *form->impl_;
    if (d.last_focus != nullptr && IsWindow(d.last_focus) && IsChild(form->handle_, d.last_focus) &&
        IsWindowVisible(d.last_focus) && IsWindowEnabled(d.last_focus)) {
        ::SetFocus(d.last_focus);
        return;
    }
    MoveFocus(form, true);
}

namespace {

// When the slice of posted calls being run started (GetTickCount64), 0 outside one.
ULONGLONG slice_start = 0;

} // namespace

bool formkit::InSlice() {
    return slice_start != 0;
}

namespace {} // namespace

bool TForm::SliceOver() {
    return slice_start != 0 &&
           (GetTickCount64() - slice_start >= static_cast<ULONGLONG>(SliceMilliseconds) ||
            formkit::PendingLines() >= TMemo::BatchLines);
}

namespace {

BOOL CALLBACK PaintThreadWindow(HWND window, LPARAM) {
    if (IsWindowVisible(window))
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return TRUE;
}

} // namespace

// One slice. The rest waits behind the input waiting: a message posted now would come before
// it, a timer's comes after. Without input waiting the windows of this thread are painted now
// and the rest goes on at once: a timer's message would wait a timer tick (10 ms or more) after
// every slice, longer than the slice itself.
void Impl::RunPosted(TForm *form) {
    Impl &d = *form->impl_;
    HWND window = form->handle_;
    const ULONGLONG outer = slice_start; // a call that waits in a loop of its own
    slice_start = GetTickCount64();
    if (slice_start == 0)
        slice_start = 1;
    bool more = false;
    for (bool first = true;; first = false) {
        std::function<void()> call;
        {
            const std::lock_guard lock(d.posted_mutex);
            if (d.posted.empty()) {
                d.wake_pending = false;
                break;
            }
            if (!first && TForm::SliceOver()) {
                more = true; // wake_pending stays set: the rest is woken below
                break;
            }
            call = std::move(d.posted.front());
            d.posted.pop_front();
            // Calls posted while this one runs (it may show a box) wake the window again.
            if (d.posted.empty())
                d.wake_pending = false;
        }
        try {
            call();
        } catch (...) {
            ShowCaughtException();
        }
    }
    slice_start = outer;
    formkit::FlushLines();
    if (!more)
        return;
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) & QS_PAINT)
        EnumThreadWindows(GetCurrentThreadId(), PaintThreadWindow, 0);
    const bool waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0;
    if (waiting || !PostMessageW(window, WM_FORMKIT_POST, 0, 0))
        if (SetTimer(window, PostTimerId, USER_TIMER_MINIMUM, nullptr) == 0) {
            const std::lock_guard lock(d.posted_mutex);
            d.wake_pending = false; // the next call posted tries again
        }
}

void Impl::DropFiles(TForm *form, HDROP drop) {
    TStringDynArray paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(copied);
        if (!path.empty())
            paths.push_back(FromWide(path));
    }
    DragFinish(drop);
    if (paths.empty())
        return;
    try {
        TFormAccess::Drop(form, paths);
    } catch (...) {
        ShowCaughtException();
    }
}

// --- TForm ---------------------------------------------------------------------------------

TForm::TForm(TWinControl *parent) : TWinControl(parent) {
    // A form is a window of its own: its parent only owns it.
    if (parent_ != nullptr) {
        auto &siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    impl_->kind = TControlKind::Form;
    RegisterClasses();
    HWND owner = nullptr;
    if (parent_ != nullptr && parent_->Form() != nullptr)
        owner = parent_->Form()->handle_;
    CreateWindowExW(WS_EX_CONTROLPARENT, form_class, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                    GetModuleHandleW(nullptr), this);
    impl_->dpi = WindowDpi(handle_);
    Impl::ApplyFont(this);
}

TForm::~TForm() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(impl_->posted_mutex);
        dropped.swap(impl_->posted);
    }
    // From now on the window's messages no longer reach this form.
    if (handle_ != nullptr)
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
}

void TForm::Show() {
    if (handle_ == nullptr)
        return;
    if (IsWindowVisible(handle_)) {
        if (IsIconic(handle_))
            ShowWindow(handle_, SW_RESTORE);
        SetForegroundWindow(handle_);
        return;
    }
    Impl &d = *impl_;
    if (!d.shown_once) {
        d.shown_once = true;
        if (d.client_width <= 0 || d.client_height <= 0) {
            RECT client{};
            GetClientRect(handle_, &client);
            d.client_width = MulDiv(client.right, 96, static_cast<int>(d.dpi));
            d.client_height = MulDiv(client.bottom, 96, static_cast<int>(d.dpi));
        }
    }
    if (d.position == "poDesktopCenter") {
        HMONITOR monitor = MonitorFromWindow(handle_, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        RECT frame{};
        if (GetMonitorInfoW(monitor, &info) && GetWindowRect(handle_, &frame)) {
            const RECT &work = info.rcWork;
            const int width = frame.right - frame.left, height = frame.bottom - frame.top;
            SetWindowPos(handle_, nullptr, work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    if (!d.active_control.empty())
        for (TWinControl *control : children_)
            if (control->Name() == d.active_control && Focusable(control)) {
                ::SetFocus(control->handle_);
                d.last_focus = control->handle_;
                break;
            }
}

void TForm::Hide() {
    if (handle_ != nullptr)
        ShowWindow(handle_, SW_HIDE);
}

void TForm::SetClientSize(int width, int height) {
    Impl &d = *impl_;
    if (!d.shown_once) {
        d.client_width = width;
        d.client_height = height;
    }
    width_ = width;
    height_ = height;
    const SIZE frame = FrameSize(handle_, width, height, d.dpi);
    SetWindowPos(handle_, nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetMinClientSize(int width, int height) {
    impl_->min_width = width;
    impl_->min_height = height;
}

void TForm::SetPosition(const String &position) {
    impl_->position = position;
}

void TForm::SetActiveControl(const String &name) {
    impl_->active_control = name;
}

void TForm::SetAcceptFiles(bool accept) {
    DragAcceptFiles(handle_, accept ? TRUE : FALSE);
}

void TForm::SetTabOrder(std::initializer_list<TWinControl *> controls) {
    impl_->tab_order.assign(controls.begin(), controls.end());
    // The windows' order follows, for the accessibility tools that walk it.
    HWND after = HWND_TOP;
    for (TWinControl *control : impl_->tab_order) {
        if (control->handle_ == nullptr)
            continue;
        SetWindowPos(control->handle_, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control->handle_;
    }
}

void TForm::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(impl_->posted_mutex);
        impl_->posted.push_back(std::move(call));
        if (impl_->wake_pending)
            return;
        impl_->wake_pending = true;
    }
    // A message that cannot be posted (a full message queue) is tried again by the next call.
    if (!PostMessageW(handle_, WM_FORMKIT_POST, 0, 0)) {
        const std::lock_guard lock(impl_->posted_mutex);
        impl_->wake_pending = false;
    }
}

void TForm::DropFiles(const TStringDynArray &) {}

bool TForm::KeyPressed(formkit::Key) {
    return false;
}

// --- TTimer --------------------------------------------------------------------------------

namespace {

struct TimerTarget {
    uintptr_t *id;
    std::function<void()> *call;
};

std::map<UINT_PTR, TimerTarget> &Timers() {
    static std::map<UINT_PTR, TimerTarget> timers;
    return timers;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = Timers().find(id);
    if (found == Timers().end())
        return;
    const TimerTarget target = found->second;
    Timers().erase(found);
    *target.id = 0;
    try {
        const std::function<void()> call = *target.call; // the timer may be destroyed by it
        if (call)
            call();
    } catch (...) {
        ShowCaughtException();
    }
}

} // namespace

struct TTimer::Impl {
    std::function<void()> on_timer;
    uintptr_t id = 0; // while started
};

TTimer::TTimer(std::function<void()> on_timer) : impl_(std::make_unique<Impl>()) {
    impl_->on_timer = std::move(on_timer);
}

TTimer::~TTimer() {
    Stop();
}

void TTimer::Start(int milliseconds) {
    Stop();
    impl_->id = SetTimer(nullptr, 0, static_cast<UINT>(std::max(milliseconds, 0)), OnTimer);
    if (impl_->id != 0)
        Timers()[impl_->id] = {&impl_->id, &impl_->on_timer};
}

void TTimer::Stop() {
    if (impl_->id == 0)
        return;
    KillTimer(nullptr, impl_->id);
    Timers().erase(impl_->id);
    impl_->id = 0;
}

bool TTimer::Active() const {
    return impl_->id != 0;
}
