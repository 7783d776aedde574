// Push buttons (drawn by the form, with their picture and text colour) and check boxes.
#include "formkit/win32/win32.h"

#include <vssym32.h>

#include <optional>

using namespace formkit;
using Impl = TImplAccess::Impl;

COLORREF formkit::ReadableTextColor(COLORREF color, const std::vector<COLORREF> &faces) {
    const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    std::vector<Rgb> face_colors;
    for (const COLORREF face : faces)
        face_colors.push_back(rgb(face));
    const Rgb shown = ReadableTextColor(rgb(color), face_colors);
    return RGB(shown.red, shown.green, shown.blue);
}

void Impl::DrawButton(TButton *button, const DRAWITEMSTRUCT &item) {
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    TForm *form = button->Form();
    const UINT dpi = form != nullptr ? form->impl_->dpi : 96;
    const RECT content = DrawButtonFace(button, item.hDC, item.rcItem, pressed, disabled, focused);
    DrawButtonContent(button, item.hDC, content, disabled, dpi);
    if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT frame = item.rcItem;
        InflateRect(&frame, -Scale(4, dpi), -Scale(4, dpi));
        DrawFocusRect(item.hDC, &frame);
    }
}

RECT Impl::DrawButtonFace(TButton *button, HDC dc, const RECT &bounds, bool pressed, bool disabled,
                          bool focused) {
    Impl &d = *button->impl_;
    HWND window = button->handle_;
    if (!d.theme_open) {
        d.theme = IsAppThemed() ? OpenThemeData(window, L"BUTTON") : nullptr;
        d.theme_open = true;
    }
    RECT content = bounds;
    if (d.theme != nullptr) {
        const int state = disabled  ? PBS_DISABLED
                          : pressed ? PBS_PRESSED
                          : d.hot   ? PBS_HOT
                          : focused ? PBS_DEFAULTED
                                    : PBS_NORMAL;
        if (IsThemeBackgroundPartiallyTransparent(d.theme, BP_PUSHBUTTON, state)) {
            RECT behind = bounds;
            DrawThemeParentBackground(window, dc, &behind);
        }
        DrawThemeBackground(d.theme, dc, BP_PUSHBUTTON, state, &bounds, nullptr);
        GetThemeBackgroundContentRect(d.theme, dc, BP_PUSHBUTTON, state, &bounds, &content);
        return content;
    }
    // The classic face: a focused button is the default one, with a dark frame.
    RECT face = bounds;
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    if (focused) {
        FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&face, -1, -1);
    }
    DrawFrameControl(dc, &face, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0u) |
                         (disabled ? DFCS_INACTIVE : 0u));
    InflateRect(&content, -3, -3);
    if (pressed)
        OffsetRect(&content, 1, 1);
    return content;
}

void Impl::DrawButtonContent(TButton *button, HDC dc, const RECT &content, bool disabled,
                             UINT dpi) {
    const Impl &d = *button->impl_;
    HGDIOBJ old_font = SelectObject(dc, d.font != nullptr ? static_cast<HGDIOBJ>(d.font)
                                                          : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = ToWide(button->Caption());
    RECT measure{0, 0, 0, 0};
    if (!text.empty())
        DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    // The picture and the text side by side, centred together.
    const bool glyph = d.glyph_bitmap != nullptr;
    const int glyph_width = glyph ? Scale(d.glyph_width, dpi) : 0;
    const int glyph_height = glyph ? Scale(d.glyph_height, dpi) : 0;
    const int gap = glyph && !text.empty() ? Scale(4, dpi) : 0;
    const int total = glyph_width + gap + static_cast<int>(measure.right);
    const int x = content.left + (content.right - content.left - total) / 2;
    const int middle = (content.top + content.bottom) / 2;
    if (glyph)
        DrawGlyph(d, dc, disabled, {x, middle - glyph_height / 2, glyph_width, glyph_height});
    if (!text.empty()) {
        COLORREF color = GetSysColor(COLOR_BTNTEXT);
        if (disabled)
            color = GetSysColor(COLOR_GRAYTEXT);
        else if (d.has_font_color)
            color = ReadableTextColor(d.font_color, {GetSysColor(COLOR_BTNFACE)});
        SetTextColor(dc, color);
        SetBkMode(dc, TRANSPARENT);
        RECT place{x + glyph_width + gap, content.top, x + total + 1, content.bottom};
        DrawTextW(dc, text.c_str(), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_HIDEPREFIX);
    }
    SelectObject(dc, old_font);
}

void Impl::DrawGlyph(const Impl &d, HDC dc, bool disabled, const formkit::Placement &place) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, disabled ? d.glyph_grey : d.glyph_bitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, place.left, place.top, place.width, place.height, memory, 0, 0, d.glyph.width,
               d.glyph.height, blend);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}

std::optional<LRESULT> Impl::ButtonMessage(TWinControl *button, HWND window, UINT message,
                                           WPARAM wparam, LPARAM lparam) {
    Impl &d = *button->impl_;
    switch (message) {
    case WM_LBUTTONDBLCLK:
        // A quick second click presses an owner-drawn button again, as any other.
        return DefSubclassProc(window, WM_LBUTTONDOWN, wparam, lparam);
    case WM_MOUSEMOVE:
        if (!d.hot) {
            d.hot = true;
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            InvalidateRect(window, nullptr, FALSE);
        }
        return std::nullopt;
    case WM_MOUSELEAVE:
        d.hot = false;
        InvalidateRect(window, nullptr, FALSE);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// --- TButton, TBitBtn ----------------------------------------------------------------------

TButton::TButton(TWinControl *parent) : TWinControl(parent) {
    impl_->kind = TControlKind::Button;
    impl_->message = Impl::ButtonMessage;
    Impl::Create(this, {L"BUTTON", WS_TABSTOP | BS_OWNERDRAW, 0, nullptr});
}

void TButton::Click() {
    if (!Enabled())
        return;
    try {
        if (OnClick)
            OnClick(this);
    } catch (...) {
        ShowCaughtException();
    }
}

void TButton::SetFontColor(int red, int green, int blue) {
    impl_->has_font_color = true;
    impl_->font_color = RGB(red, green, blue);
    InvalidateRect(handle_, nullptr, FALSE);
}

TBitBtn::TBitBtn(TWinControl *parent) : TButton(parent) {
    impl_->glyph_width = 16;
    impl_->glyph_height = 16;
}

void TBitBtn::SetGlyph(const String &path) {
    Impl &d = *impl_;
    for (HBITMAP *bitmap : {&d.glyph_bitmap, &d.glyph_grey})
        if (*bitmap != nullptr) {
            DeleteObject(*bitmap);
            *bitmap = nullptr;
        }
    d.glyph = TImage();
    const TResource *resource = FindCompiledResource(path);
    if (resource != nullptr && ParseXpm(resource->data, resource->size, d.glyph)) {
        d.glyph_bitmap = MakeBitmap(d.glyph, false);
        d.glyph_grey = MakeBitmap(d.glyph, true);
    }
    InvalidateRect(handle_, nullptr, FALSE);
}

void TBitBtn::SetGlyphSize(int width, int height) {
    impl_->glyph_width = width;
    impl_->glyph_height = height;
    InvalidateRect(handle_, nullptr, FALSE);
}

// --- TCheckBox -----------------------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl *parent) : TWinControl(parent) {
    impl_->kind = TControlKind::CheckBox;
    Impl::Create(this, {L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0, nullptr});
}

bool TCheckBox::Checked() const {
    return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
