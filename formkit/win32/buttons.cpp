// Push buttons (the system's, with their picture, text colour and focus drawn here when their
// form is asked: custom draw) and check boxes.
#include "formkit/win32/win32.h"

#include <vssym32.h>

#include <optional>

namespace formkit {

// Keeps the system's push button window but draws its content, and leaves check boxes to the
// system. Message handles what is sent to the button's own window; ParentMessage handles what its
// form is told about it, turning WM_COMMAND into Click and WM_NOTIFY into CustomDraw. CustomDraw
// asks the theme for the content area, then draws picture, caption and focus there. The setters
// that change the look store their value and invalidate the window, so the change shows at the
// next paint. This function adapts the shared text colour rule to COLORREF.
COLORREF ReadableTextColor(COLORREF color, const std::vector<COLORREF> &faces) {
    const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    std::vector<Rgb> face_colors;
    for (const COLORREF face : faces)
        face_colors.push_back(rgb(face));
    const Rgb shown = ReadableTextColor(rgb(color), face_colors);
    return RGB(shown.red, shown.green, shown.blue);
}

// --- The button's window and drawing ---------------------------------------------------------

TButton::Impl::~Impl() {
    if (theme != nullptr)
        CloseThemeData(theme);
    DropGlyph();
}

void TButton::Impl::DropGlyph() {
    // Set to null after deletion, so calling this again, from SetGlyph or the destructor, deletes
    // nothing twice.
    for (HBITMAP *bitmap : {&glyph_bitmap, &glyph_grey})
        if (*bitmap != nullptr) {
            DeleteObject(*bitmap);
            *bitmap = nullptr;
        }
}

void TButton::Impl::CaptionChanged() {
    // The caption is drawn here from the control's text, so a new one shows only after a repaint.
    InvalidateRect(window, nullptr, FALSE);
}

void TButton::Impl::ThemeChanged(bool repaint) {
    if (theme != nullptr)
        CloseThemeData(theme);
    theme = nullptr;
    // Makes the next drawing open the theme afresh, which may then be another one or none.
    theme_open = false;
    if (repaint)
        InvalidateRect(window, nullptr, TRUE);
}

LRESULT TButton::Impl::CustomDraw(const NMCUSTOMDRAW &draw) {
    // The system draws the face (before CDDS_PREPAINT); the picture, the text in its colour and
    // the focus are drawn here in place of its text and focus.
    if (draw.dwDrawStage != CDDS_PREPAINT)
        return CDRF_DODEFAULT;
    const bool pressed = (draw.uItemState & CDIS_SELECTED) != 0;
    const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
    const bool focused = (draw.uItemState & CDIS_FOCUS) != 0;
    const UINT dpi = Form() != nullptr ? Form()->dpi : 96;
    DrawContent(draw.hdc, ContentRect(draw.hdc, draw.rc, pressed, disabled, focused), disabled,
                dpi);
    // Windows can hide focus marks until the keyboard is used; the window's UI state tells whether
    // it does so now.
    const LRESULT hidden = SendMessageW(window, WM_QUERYUISTATE, 0, 0);
    if (focused && (hidden & UISF_HIDEFOCUS) == 0)
        DrawFocus(draw.hdc, draw.rc, dpi);
    // Stops the system from drawing its own text and focus over what was drawn here.
    return CDRF_SKIPDEFAULT;
}

void TButton::Impl::OpenTheme() {
    // A flag of its own, because a null theme is a valid answer: without themes the lookup is not
    // repeated at every paint.
    if (!theme_open) {
        theme = IsAppThemed() ? OpenThemeData(window, L"BUTTON") : nullptr;
        theme_open = true;
    }
}

int TButton::Impl::ThemeState(bool pressed, bool disabled, bool focused) {
    // The order decides when several hold: a focused button being pressed looks pressed, and a
    // disabled one looks disabled whatever else is true.
    return disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : focused ? PBS_DEFAULTED : PBS_NORMAL;
}

RECT TButton::Impl::ContentRect(HDC dc, const RECT &bounds, bool pressed, bool disabled,
                                bool focused) {
    OpenTheme();
    RECT content = bounds;
    if (theme != nullptr) {
        GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON,
                                      ThemeState(pressed, disabled, focused), &bounds, &content);
        return content;
    }
    // Without a theme, bounds of 0, 0, 75, 25 give 3, 3, 72, 22, and 4, 4, 73, 23 while pressed,
    // so that the content moves with the face.
    InflateRect(&content, -3, -3);
    if (pressed)
        OffsetRect(&content, 1, 1);
    return content;
}

void TButton::Impl::DrawFocus(HDC dc, const RECT &bounds, UINT at_dpi) {
    RECT frame = bounds;
    InflateRect(&frame, -Scale(4, at_dpi), -Scale(4, at_dpi));
    // DrawFocusRect inverts pixels, so a second call with the same frame would remove it again.
    DrawFocusRect(dc, &frame);
}

void TButton::Impl::DrawContent(HDC dc, const RECT &content, bool disabled, UINT at_dpi) {
    HGDIOBJ old_font = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font)
                                                        : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = ToWide(control->Caption());
    // Measuring starts at 0, so `right` is the text's width; it stays 0 for an empty caption.
    RECT measure{0, 0, 0, 0};
    if (!text.empty())
        DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    // The picture and the text side by side, centred together.
    const bool has_glyph = glyph_bitmap != nullptr;
    const int shown_width = has_glyph ? Scale(glyph_width, at_dpi) : 0;
    const int shown_height = has_glyph ? Scale(glyph_height, at_dpi) : 0;
    const int gap = has_glyph && !text.empty() ? Scale(4, at_dpi) : 0;
    // In a content area from 0 to 100, a picture 16 wide, a gap of 4 and text 40 wide make 60: the
    // picture starts at 20, the text at 40. With no picture or no text the gap is 0, so what
    // remains is centred alone.
    const int total = shown_width + gap + static_cast<int>(measure.right);
    const int x = content.left + (content.right - content.left - total) / 2;
    const int middle = (content.top + content.bottom) / 2;
    if (has_glyph)
        DrawGlyph(dc, disabled, {x, middle - shown_height / 2, shown_width, shown_height});
    if (!text.empty()) {
        // Grey for a disabled button wins over a colour that was set; a set colour is first made
        // readable on the button face.
        COLORREF color = GetSysColor(COLOR_BTNTEXT);
        if (disabled)
            color = GetSysColor(COLOR_GRAYTEXT);
        else if (has_font_color)
            color = ReadableTextColor(font_color, {GetSysColor(COLOR_BTNFACE)});
        SetTextColor(dc, color);
        SetBkMode(dc, TRANSPARENT);
        RECT place{x + shown_width + gap, content.top, x + total + 1, content.bottom};
        DrawTextW(dc, text.c_str(), -1, &place, DT_SINGLELINE | DT_VCENTER | DT_HIDEPREFIX);
    }
    // The device context belongs to the caller and has to get its own font back.
    SelectObject(dc, old_font);
}

// Called only with a glyph_bitmap, which SetGlyph makes only when it has found `glyph`, so the
// source size can be read from it.
void TButton::Impl::DrawGlyph(HDC dc, bool disabled, const formkit::Placement &place) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, disabled ? glyph_grey : glyph_bitmap);
    // Opacity comes from each pixel's alpha, with 255 adding no further fading. AlphaBlend expects
    // colours already multiplied by that alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, place.left, place.top, place.width, place.height, memory, 0, 0, glyph->width,
               glyph->height, blend);
    // A bitmap cannot be deleted while it is selected into a device context, and DropGlyph has to
    // be able to delete it later.
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
}

// An empty result means the message was not handled here and takes its usual way.
std::optional<LRESULT> TButton::Impl::Message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The focused button is the default one, as in a dialog, and looks so.
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        // After the default handling, so that the style is changed once the focus has moved; TRUE
        // repaints the button.
        SendMessageW(window, BM_SETSTYLE, message == WM_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                     TRUE);
        return result;
    }
    case WM_GETDLGCODE: {
        const LRESULT code = DefSubclassProc(window, message, wparam, lparam);
        // Return held down presses the button once: its repeats are left to the button, which
        // does nothing with them.
        const auto *key = reinterpret_cast<const MSG *>(lparam);
        // Bit 30 says the key was already down, which marks a repeat. Asking for the message keeps
        // the dialog handling from turning it into another press.
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN &&
            (key->lParam & (1 << 30)) != 0)
            return code | DLGC_WANTMESSAGE;
        // The focused button is the one Return presses, as a dialog's default button.
        if (GetFocus() == window)
            return (code & ~static_cast<LRESULT>(DLGC_UNDEFPUSHBUTTON)) | DLGC_DEFPUSHBUTTON;
        return code | DLGC_UNDEFPUSHBUTTON;
    }
    default:
        return std::nullopt;
    }
}

std::optional<LRESULT> TButton::Impl::ParentMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        // Other notifications, such as focus changes, are not clicks and are passed on.
        if (HIWORD(wparam) != BN_CLICKED)
            return std::nullopt;
        Self().Click();
        return 0;
    case WM_NOTIFY:
        // The code is checked through the common header first, because only NM_CUSTOMDRAW comes
        // with an NMCUSTOMDRAW behind the pointer.
        if (reinterpret_cast<const NMHDR *>(lparam)->code != NM_CUSTOMDRAW)
            return std::nullopt;
        return CustomDraw(*reinterpret_cast<const NMCUSTOMDRAW *>(lparam));
    default:
        return std::nullopt;
    }
}

// --- TButton, TBitBtn ----------------------------------------------------------------------

TButton::TButton(TWinControl *parent) : TButton(parent, std::make_unique<Impl>()) {}

TButton::TButton(TWinControl *parent, std::unique_ptr<TWinControl::Impl> impl)
    : TWinControl(parent, std::move(impl)) {
    // In the body, since the window is made through the Impl that the base has just taken over.
    Native().Create({L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0});
}

void TButton::Click() {
    // Click can be called by code too, not only through the window, so the state is checked here.
    if (!Enabled())
        return;
    try {
        if (OnClick)
            OnClick(this);
    } catch (...) {
        // Shown here, as Click runs inside a window procedure and an exception must not pass
        // through the system's frames.
        ShowCaughtException();
    }
}

void TButton::SetFontColor(int red, int green, int blue) {
    auto &d = static_cast<Impl &>(Native());
    d.has_font_color = true;
    // Each part should be 0 to 255: RGB keeps only the low byte, so 256 would count as 0.
    d.font_color = RGB(red, green, blue);
    InvalidateRect(d.window, nullptr, FALSE);
}

bool TButton::Cancel() const {
    return static_cast<Impl &>(Native()).cancel;
}

void TButton::SetCancel(bool cancel) {
    static_cast<Impl &>(Native()).cancel = cancel;
}

TBitBtn::TBitBtn(TWinControl *parent) : TButton(parent) {}

void TBitBtn::SetGlyph(const String &path) {
    auto &d = static_cast<Impl &>(Native());
    // The old picture goes first, so an unknown path leaves the button with its caption alone.
    d.DropGlyph();
    d.glyph = FindCompiledResource(path);
    if (d.glyph != nullptr && d.glyph->pixels != nullptr) {
        d.glyph_bitmap = MakeBitmap(*d.glyph, false);
        d.glyph_grey = MakeBitmap(*d.glyph, true);
    }
    InvalidateRect(d.window, nullptr, FALSE);
}

void TBitBtn::SetGlyphSize(int width, int height) {
    auto &d = static_cast<Impl &>(Native());
    // Unscaled sizes: DrawContent fits them to the form's dpi, and the picture is stretched to the
    // result.
    d.glyph_width = width;
    d.glyph_height = height;
    InvalidateRect(d.window, nullptr, FALSE);
}

// --- TCheckBox -----------------------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl *parent)
    : TWinControl(parent, std::make_unique<TWinControl::Impl>()) {
    // An automatic check box changes its own mark when clicked, so the window holds the state and
    // no copy is kept here.
    Native().Create({L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0});
}

bool TCheckBox::Checked() const {
    return SendMessageW(Native().window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    SendMessageW(Native().window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace formkit
