// Notices for screen readers, the taskbar button's flashing and progress, and the focus kept
// across a dialog, on Windows.
#include "formkit/win32/win32.h"

#include <oleauto.h>
#include <shobjidl.h>

#include "formkit/access.h"
#include "formkit/common/taskbar.h"

#include <algorithm>

namespace formkit {

namespace {

// UI Automation's notification event (Windows 10 1709 and later), loaded where present. The
// provider is only passed on, so it is kept as the IUnknown it is.
enum : int { NotificationKindActionCompleted = 2, NotificationProcessingImportantAll = 0 };
using HostProviderFromHwnd = HRESULT(WINAPI *)(HWND, IUnknown **);
using RaiseNotificationEvent = HRESULT(WINAPI *)(IUnknown *, int, int, BSTR, BSTR);

// False when either function is missing, there is no window, or no provider comes back. Callers
// may ignore it, as the notice keeps its text anyway.
bool RaiseNotification(HWND window, const String &text) {
    // Both lookups run once, at the first call, and their result is kept, also when it is null.
    static const auto host =
        Load<HostProviderFromHwnd>(L"uiautomationcore.dll", "UiaHostProviderFromHwnd");
    static const auto raise =
        Load<RaiseNotificationEvent>(L"uiautomationcore.dll", "UiaRaiseNotificationEvent");
    if (host == nullptr || raise == nullptr || window == nullptr)
        return false;
    IUnknown *provider = nullptr;
    if (FAILED(host(window, &provider)) || provider == nullptr)
        return false;
    // Both strings are allocated here and stay this function's own, so they are freed after the
    // call whether it succeeded or not.
    BSTR shown = SysAllocString(ToWide(text).c_str());
    BSTR activity = SysAllocString(L"Quillon.Notice");
    const HRESULT result = raise(provider, NotificationKindActionCompleted,
                                 NotificationProcessingImportantAll, shown, activity);
    SysFreeString(activity);
    SysFreeString(shown);
    // Gives back the reference that came with the provider.
    provider->Release();
    return SUCCEEDED(result);
}

} // namespace

// --- TNotice --------------------------------------------------------------------------------

struct TNotice::Impl {
    // Not owned, and may be null: then nothing is raised or flashed.
    TForm *form;
    String text;
};

TNotice::TNotice(TForm *form) : impl_(new Impl{form, String()}) {}

TNotice::~TNotice() = default;

void TNotice::Announce(const String &text) {
    // Kept before the event is raised, so that Text() returns it even where raising fails.
    impl_->text = text;
    RaiseNotification(impl_->form != nullptr ? impl_->form->Native().window : nullptr, text);
}

String TNotice::Text() const {
    return impl_->text;
}

// Neither string is used here: the flashing button is the whole signal. False when there is no
// window, it is in front already, or it is hidden.
bool TNotice::NotifyIfInactive(const String &, const String &) {
    HWND window = impl_->form != nullptr ? impl_->form->Native().window : nullptr;
    if (window == nullptr || GetForegroundWindow() == window || !IsWindowVisible(window))
        return false;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    // FLASHW_TIMERNOFG keeps the taskbar button flashing until the window comes to the foreground,
    // so no count is needed; a timeout of 0 takes the system's default rate.
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    flash.uCount = 0;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);
    return true;
}

// --- TFocusKeeper ---------------------------------------------------------------------------

struct TFocusKeeper::Impl {
    HWND focused;
};

// GetFocus sees only the calling thread's focus, so the keeper has to be made on the window's
// thread, before the dialog takes the focus away.
TFocusKeeper::TFocusKeeper() : impl_(new Impl{GetFocus()}) {}

TFocusKeeper::~TFocusKeeper() {
    HWND focused = impl_->focused;
    // The control may have been destroyed while the dialog was open.
    if (focused == nullptr || !IsWindow(focused))
        return;
    HWND window = GetAncestor(focused, GA_ROOT);
    if (window == nullptr || !IsWindowVisible(window))
        return;
    SetForegroundWindow(window);
    SetActiveWindow(window);
    // Last, because activating a window can itself move the focus.
    SetFocus(focused);
}

// --- Taskbar progress -----------------------------------------------------------------------

void ShowTaskbarProgress(TWinControl *window, bool shown, int value, int maximum) {
    TForm *form = window != nullptr ? window->Form() : nullptr;
    HWND handle = form != nullptr ? form->Native().window : nullptr;
    if (handle == nullptr)
        return;
    // Made once on the window's thread (COM is started there); kept for the program's life.
    static ITaskbarList3 *taskbar = [] {
        // A failure here leaves the pointer null for good: later calls return early and do not try
        // again.
        ITaskbarList3 *list = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void **>(&list))) ||
            list == nullptr)
            return static_cast<ITaskbarList3 *>(nullptr);
        // The taskbar list must be initialised before its other methods are used.
        if (FAILED(list->HrInit())) {
            list->Release();
            return static_cast<ITaskbarList3 *>(nullptr);
        }
        return list;
    }();
    if (taskbar == nullptr)
        return;
    if (!shown) {
        taskbar->SetProgressState(handle, TBPF_NOPROGRESS);
        return;
    }
    taskbar->SetProgressState(handle, TBPF_NORMAL);
    // Clamped before the casts, as a negative number would turn into a huge unsigned one: -5 of 0
    // is shown as 0 of 1.
    taskbar->SetProgressValue(handle, static_cast<ULONGLONG>(std::max(value, 0)),
                              static_cast<ULONGLONG>(std::max(maximum, 1)));
}

} // namespace formkit
