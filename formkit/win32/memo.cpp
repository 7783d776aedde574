// The memo and its lines.
#include "formkit/win32/win32.h"

#include "formkit/common/pendingmemos.h"

#include <optional>

using namespace formkit;
using Impl = TImplAccess::Impl;

namespace {

TStringDynArray SplitLines(const String &text) {
    TStringDynArray lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        String line = text.substr(start, end == String::npos ? String::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == String::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

// --- TMemo, TStrings -----------------------------------------------------------------------

namespace {

using Pending = formkit::PendingMemos<TMemo>;

} // namespace

TMemo::TMemo(TWinControl *parent) : TWinControl(parent), Lines(&lines_), lines_(*this) {
    impl_->kind = TControlKind::Memo;
    impl_->message = Impl::MemoMessage;
    Impl::Create(this, Impl::MemoWindow(*impl_));
}

TMemo::~TMemo() {
    Pending::List().Removed(this, lines_.lines_.size() - lines_.shown_);
}

void TMemo::SetText(const String &text) {
    Pending::List().Removed(this, lines_.lines_.size() - lines_.shown_);
    lines_.lines_ = text.empty() ? TStringDynArray() : SplitLines(text);
    lines_.shown_ = lines_.lines_.size();
    SetWindowTextW(handle_, Crlf(text).c_str());
    groups_.Clear();
    groups_.Added(lines_.lines_.size()); // one group
    groups_.EndGroup(false);
    notice_ = false;
}

void TMemo::SetMaxLines(int lines) {
    max_lines_ = std::max(lines, 0);
    Flush();
    Trim();
}

void TMemo::Trim() {
    const std::vector<formkit::LineGroups::Range> ranges =
        groups_.Trim(static_cast<std::size_t>(max_lines_));
    if (ranges.empty())
        return;
    std::vector<String> &lines = lines_.lines_;
    const std::size_t offset = notice_ ? 1 : 0;
    // Where each line starts in the control's text (lines end with CR LF but the last).
    std::vector<DWORD> starts(lines.size() + 1, 0);
    for (std::size_t i = 0; i < lines.size(); ++i)
        starts[i + 1] = starts[i] + static_cast<DWORD>(ToWide(lines[i]).size()) + 2;
    HWND window = handle_;
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    const bool at_end = !GetScrollInfo(window, SB_VERT, &scroll) ||
                        scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    for (const formkit::LineGroups::Range &range : ranges) { // the last first
        const std::size_t first = offset + range.first, after = first + range.second;
        DWORD start = starts[first], end = starts[after];
        if (after == lines.size()) { // up to the end, with the line break before
            end -= 2;
            start = start >= 2 ? start - 2 : 0;
        }
        SendMessageW(window, EM_SETSEL, start, end);
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(after));
    }
    const String notice = formkit::LineGroups::Notice(groups_.Dropped());
    const std::wstring wide = ToWide(notice);
    if (notice_) {
        SendMessageW(window, EM_SETSEL, 0, static_cast<LPARAM>(ToWide(lines.front()).size()));
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
        lines.front() = notice;
    } else {
        const std::wstring text = lines.empty() ? wide : wide + L"\r\n";
        SendMessageW(window, EM_SETSEL, 0, 0);
        SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        lines.insert(lines.begin(), notice);
        notice_ = true;
    }
    lines_.shown_ = lines.size();
    const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
    SendMessageW(window, EM_SETSEL, length, length);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    if (at_end)
        SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    InvalidateRect(window, nullptr, TRUE);
}

void TMemo::SetReadOnly(bool read_only) {
    impl_->read_only = read_only;
    SendMessageW(handle_, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

void TMemo::SetScrollBars(TScrollStyle scroll_bars) {
    if (scroll_bars == impl_->scroll_bars)
        return;
    impl_->scroll_bars = scroll_bars;
    Flush(); // the text moves to the new control
    Impl::Create(this,
                 Impl::MemoWindow(*impl_)); // the edit control takes its scroll bars when made
}

void TMemo::PaintSoon() {
    // In a slice of posted calls its end shows the lines, painted before the next slice: a
    // replacement of its own here would cost as much as the slice's (under wine 15 ms or more,
    // whatever the lines), for every report or two.
    if (InSlice())
        return;
    if (GetTickCount64() - impl_->last_paint >= static_cast<ULONGLONG>(PaintInterval)) {
        Flush();
        UpdateWindow(handle_);
    }
}

void TMemo::Flush() {
    std::vector<String> &lines = lines_.lines_;
    const std::size_t shown = lines_.shown_;
    if (shown == lines.size())
        return;
    Pending::List().Removed(this, lines.size() - shown);
    lines_.shown_ = lines.size();
    HWND window = handle_;
    std::wstring text = shown == 0 ? L"" : L"\r\n";
    for (std::size_t i = shown; i < lines.size(); ++i) {
        if (i > shown)
            text += L"\r\n";
        text += ToWide(lines[i]);
    }
    // The view follows the end when it showed the end, as a log's does; otherwise it stays.
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    const bool at_end = !GetScrollInfo(window, SB_VERT, &scroll) ||
                        scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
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
    Trim();
}

Impl::WindowKind Impl::MemoWindow(const Impl &d) {
    DWORD style = WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
    if (d.read_only)
        style |= ES_READONLY;
    if (d.scroll_bars == ssVertical)
        style |= WS_VSCROLL;
    return {L"EDIT", style, WS_EX_CLIENTEDGE,
            [](HWND window, const Impl &) { SendMessageW(window, EM_SETLIMITTEXT, 0, 0); }};
}

std::optional<LRESULT> Impl::MemoMessage(TWinControl *memo, HWND window, UINT message,
                                         WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETDLGCODE:
        // Tab leaves the memo for the next control.
        return DefSubclassProc(window, message, wparam, lparam) &
               ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS);
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        memo->impl_->last_paint = GetTickCount64();
        return result;
    }
    case WM_FORMKIT_FLUSH:
        static_cast<TMemo *>(memo)->Flush();
        return 0;
    default:
        return std::nullopt;
    }
}

void TStrings::Add(const String &line) {
    const bool first_pending = shown_ == lines_.size();
    const std::size_t before = lines_.size();
    for (String &part : SplitLines(line))
        lines_.push_back(std::move(part));
    Pending::List().Added(&memo_, lines_.size() - before);
    memo_.groups_.Added(lines_.size() - before);
    if (first_pending) {
        // Once the window loop runs again, unless something shows them before.
        PostMessageW(memo_.Handle(), WM_FORMKIT_FLUSH, 0, 0);
    }
}

void TStrings::EndGroup(bool keep) {
    memo_.groups_.EndGroup(keep);
}
