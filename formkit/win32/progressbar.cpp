// The progress bar, with its percentage drawn on it.
#include "formkit/win32/win32.h"

#include "formkit/common/taskbar.h"

#include <optional>
#include <string>

using namespace formkit;
using Impl = TImplAccess::Impl;

void Impl::PaintProgress(TWinControl *bar) {
    HWND window = bar->handle_;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width > 0 && height > 0) {
        // The bar as the control draws it, with its percentage on top, drawn at once.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
        DefSubclassProc(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                        PRF_CLIENT | PRF_ERASEBKGND);
        const int percent = bar->impl_->step * 100 / TProgressBar::Steps;
        const std::wstring text = std::to_wstring(percent) + L"%";
        HGDIOBJ old_font = SelectObject(memory, bar->impl_->font != nullptr
                                                    ? static_cast<HGDIOBJ>(bar->impl_->font)
                                                    : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(memory, text.c_str(), -1, &client,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(memory, old_font);
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

// --- TProgressBar --------------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl *parent)
    : TWinControl(parent), wait_(std::make_unique<TTimer>([this] {
          if (pacing_.Due() >= 0)
              ShowStep(pacing_.Due());
      })) {
    impl_->kind = TControlKind::ProgressBar;
    impl_->message = [](TWinControl *bar, HWND, UINT message, WPARAM,
                        LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        Impl::PaintProgress(bar);
        return 0;
    };
    Impl::Create(this, {PROGRESS_CLASSW, 0, 0, [](HWND window, const Impl &d) {
                            SendMessageW(window, PBM_SETRANGE32, 0, TProgressBar::Steps);
                            SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(d.step), 0);
                        }});
}

TProgressBar::~TProgressBar() = default;

int TProgressBar::Position() const {
    return impl_->step;
}

void TProgressBar::SetProgress(uint64_t done, uint64_t total) {
    const formkit::ProgressPacing::Change change = pacing_.Progress(done, total, impl_->step);
    if (change.stop_wait)
        wait_->Stop();
    if (change.show >= 0)
        ShowStep(change.show);
    else if (change.wait >= 0 && !wait_->Active())
        wait_->Start(change.wait);
}

void TProgressBar::ShowStep(int step) {
    wait_->Stop();
    pacing_.Shown();
    impl_->step = step;
    SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(step), 0);
    InvalidateRect(handle_, nullptr, FALSE);
    if (Visible())
        ShowTaskbarProgress(this, true, step, Steps);
}
