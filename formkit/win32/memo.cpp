// The memo's window: its lines put into the edit control (the bookkeeping is
// formkit/common/memo.cpp's), its read-only state, scroll bars and paints.
#include "formkit/win32/win32.h"

#include "formkit/common/pendingmemos.h"

namespace formkit {

namespace {

// Whether the control shows the end of its text (or cannot scroll).
bool ShowsEnd(HWND window) {
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    return !GetScrollInfo(window, SB_VERT, &scroll) ||
           scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
}

} // namespace

// --- TMemo ---------------------------------------------------------------------------------

TMemo::TMemo(TWinControl *parent)
    : TWinControl(parent, std::make_unique<Impl>()), Lines(&lines_), lines_(*this) {
    auto &d = static_cast<Impl &>(Native());
    d.Create(d.Kind());
}

void TMemo::SetReadOnly(bool read_only) {
    auto &d = static_cast<Impl &>(Native());
    d.read_only = read_only;
    SendMessageW(d.window, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

void TMemo::SetScrollBars(TScrollStyle scroll_bars) {
    auto &d = static_cast<Impl &>(Native());
    if (scroll_bars == d.scroll_bars)
        return;
    d.scroll_bars = scroll_bars;
    Flush();            // the text moves to the new control
    d.Create(d.Kind()); // the edit control takes its scroll bars when made
}

void TMemo::PaintSoon() {
    // In a slice of posted calls its end shows the lines, painted before the next slice: a
    // replacement of its own here would cost as much as the slice's (under wine 15 ms or more,
    // whatever the lines), for every report or two.
    if (PostedCalls::InSlice())
        return;
    auto &d = static_cast<Impl &>(Native());
    if (GetTickCount64() - d.last_paint >= static_cast<ULONGLONG>(PaintInterval)) {
        Flush();
        UpdateWindow(d.window);
    }
}

void TMemo::ShowText(const String &text) {
    SetWindowTextW(Native().window, Crlf(text).c_str());
}

void TMemo::FlushSoon() {
    PostMessageW(Native().window, WM_FORMKIT_FLUSH, 0, 0);
}

void TMemo::ShowAdded(std::size_t shown) {
    const std::vector<String> &lines = lines_.lines_;
    HWND window = Native().window;
    std::wstring text = shown == 0 ? L"" : L"\r\n";
    for (std::size_t i = shown; i < lines.size(); ++i) {
        if (i > shown)
            text += L"\r\n";
        text += ToWide(lines[i]);
    }
    // The view follows the end when it showed the end, as a log's does; otherwise it stays.
    const bool at_end = ShowsEnd(window);
    DWORD start = 0, end = 0;
    SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
    const LRESULT first_line = SendMessageW(window, EM_GETFIRSTVISIBLELINE, 0, 0);
    const bool caret_at_end = start == length && end == length;
    if (!at_end)
        SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    SendMessageW(window, EM_SETSEL, length, length);
    SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    if (!caret_at_end)
        SendMessageW(window, EM_SETSEL, start, end);
    if (at_end) {
        SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    } else {
        const LRESULT now = SendMessageW(window, EM_GETFIRSTVISIBLELINE, 0, 0);
        SendMessageW(window, EM_LINESCROLL, 0, first_line - now);
        SendMessageW(window, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(window, nullptr, TRUE);
    }
}

void TMemo::ShowTrimmed(const std::vector<LineGroups::Range> &dropped, const String &notice,
                        bool had_notice) {
    const std::vector<String> &lines = lines_.lines_;
    const std::size_t offset = had_notice ? 1 : 0;
    // Where each line starts in the control's text (lines end with CR LF but the last).
    std::vector<DWORD> starts(lines.size() + 1, 0);
    for (std::size_t i = 0; i < lines.size(); ++i)
        starts[i + 1] = starts[i] + static_cast<DWORD>(ToWide(lines[i]).size()) + 2;
    HWND window = Native().window;
    const bool at_end = ShowsEnd(window);
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    std::size_t last = lines.size();                 // the end of the lines left so far
    for (const LineGroups::Range &range : dropped) { // the last first
        const std::size_t first = offset + range.first, after = first + range.second;
        DWORD start = starts[first], end = starts[after];
        if (after == last) { // up to the end, with the line break before
            end -= 2;
            start = start >= 2 ? start - 2 : 0;
        }
        SendMessageW(window, EM_SETSEL, start, end);
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        last -= range.second;
    }
    const std::wstring wide = ToWide(notice);
    if (had_notice) {
        SendMessageW(window, EM_SETSEL, 0, static_cast<LPARAM>(ToWide(lines.front()).size()));
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    } else {
        const std::wstring text = last == 0 ? wide : wide + L"\r\n";
        SendMessageW(window, EM_SETSEL, 0, 0);
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
    SendMessageW(window, EM_SETSEL, length, length);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    if (at_end)
        SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    InvalidateRect(window, nullptr, TRUE);
}

// --- The memo's window ---------------------------------------------------------------------

TWinControl::Impl::WindowKind TMemo::Impl::Kind() const {
    // Return makes a new line in a memo that can be edited (ES_WANTRETURN; a read-only one gives
    // it to the form, see Message).
    DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | ES_WANTRETURN;
    if (read_only)
        style |= ES_READONLY;
    if (scroll_bars == ssVertical)
        style |= WS_VSCROLL;
    return {L"EDIT", style, WS_EX_CLIENTEDGE};
}

void TMemo::Impl::Made() {
    SendMessageW(window, EM_SETLIMITTEXT, 0, 0);
}

std::optional<LRESULT> TMemo::Impl::Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETDLGCODE: {
        // Tab leaves the memo for the next control, and the caret stays where it was (no
        // selection of the whole text when the memo is tabbed to); Escape goes to the form, and
        // so does Return unless it makes a new line.
        const auto *key = reinterpret_cast<const MSG *>(lparam);
        const bool new_line =
            key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN && !read_only;
        LRESULT code = DefSubclassProc(window, message, wparam, lparam) &
                       ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_HASSETSEL);
        if (new_line)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        last_paint = GetTickCount64();
        return result;
    }
    case WM_FORMKIT_FLUSH:
        FlushLines(); // this memo's lines among those waiting
        return 0;
    default:
        return std::nullopt;
    }
}

std::optional<LRESULT> TMemo::Impl::ParentMessage(UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_CTLCOLORSTATIC)
        return std::nullopt;
    // A read-only memo keeps the white of text to read.
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

} // namespace formkit
