// The Win32 side's shared internals: windows.h, the state behind each window, and the helpers
// the application, the controls and the tests share. Not part of formkit's interface.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>

// windows.h names that would rename formkit's own.
#undef MessageBox

#include "formkit/application.h"
#include "formkit/common/colors.h"
#include "formkit/win32/controls.h"
#include "formkit/win32/native.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace formkit {

// Messages a form sends itself.
enum : UINT {
    WM_FORMKIT_POST = WM_APP + 1,      // calls were posted (Post)
    WM_FORMKIT_TERMINATE = WM_APP + 2, // Terminate() from another thread
    WM_FORMKIT_FLUSH = WM_APP + 3,     // a memo's lines wait to go into the control
};
// The timer of a form that runs the next slice of posted calls after the input and paint waiting.
constexpr UINT_PTR PostTimerId = 0xF0C0;

// The window property that leads from a control's window to its control.
inline constexpr wchar_t ControlProperty[] = L"FormkitControl";

// UTF-16 text with Windows line ends (CR LF) for a control.
std::wstring Crlf(const String &text);

// A function of a system DLL, when this Windows has it.
void *LoadFunction(const wchar_t *module, const char *name);
template <class Function> Function Load(const wchar_t *module, const char *name) {
    return reinterpret_cast<Function>(LoadFunction(module, name));
}

// Shows the exception being handled (inside a catch block) with the application's display;
// without an application object it is dropped. Nothing may leave a window procedure.
void ShowCaughtException();

// Registers the window classes and common controls once (Initialize does; forms made without
// it do it themselves).
void RegisterClasses();
const wchar_t *FormClassName();

// The DPI of a window, and design pixels (96 dpi) scaled to it.
UINT WindowDpi(HWND window);
inline int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}
// The window rectangle size for a client size at a DPI.
SIZE FrameSize(HWND window, int client_width, int client_height, UINT dpi);

// A picture: premultiplied 32-bit BGRA pixels, row by row from the top (as a DIB section takes
// them).
struct TImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// Reads an XPM file ("w h ncolors cpp", colour lines "c #RRGGBB" / "c None" / a colour name,
// then the pixel rows); false if it is not one.
bool ParseXpm(const unsigned char *data, std::size_t size, TImage &image);
// A 32-bit premultiplied DIB section of a picture; greyed and lighter for a disabled button.
HBITMAP MakeBitmap(const TImage &image, bool grey);

// A text colour for the colours of a face: when they are all light the colour itself; otherwise
// the lightest needed tint of it (mixed with white, so its hue stays) that has a contrast of at
// least 4.5:1 with every one of them, or, when no tint has, the one that comes nearest.
COLORREF ReadableTextColor(COLORREF color, const std::vector<COLORREF> &faces);

// Whether the end of the Windows session ends the program (TerminateOnSignals).
bool TerminateWithSession();
// The Windows session ends: the window loop is ended and the forms destroyed now, which stops
// their work in order, because Windows may end the process as soon as the message returns.
void EndSession();

// Whether a slice of posted calls is being run (TForm::Post).
bool InSlice();

// Whether the keyboard focus can go to the control: shown, enabled, a tab stop.
bool Focusable(TWinControl *control);

// The form of a window (a form's own or one of its controls'), nullptr if it is none of ours.
TForm *FormOfWindow(HWND window);
// The control of a window made by formkit, nullptr if none.
TWinControl *ControlOfWindow(HWND window);
// The form-level keyboard handling of the window loop: Tab and Shift+Tab between the controls
// in tab order, Return on a focused button, Return and Escape the focused control does not use.
// True when the message was used and is not to be dispatched.
bool TranslateFormKey(const MSG &message);

} // namespace formkit

// The protected handlers of a form, for the window procedure and the keyboard.
struct TFormAccess : TForm {
    static void Drop(TForm *form, const TStringDynArray &paths) {
        (form->*(&TFormAccess::DropFiles))(paths);
    }
    static bool Key(TForm *form, formkit::Key key) {
        return (form->*(&TFormAccess::KeyPressed))(key);
    }
};

// The window state is reached from the free functions through this (the interface keeps it
// protected).
struct TImplAccess : TWinControl {
    using TWinControl::Impl;
};

enum class TControlKind { Form, Button, CheckBox, ProgressBar, Memo };

struct TWinControl::Impl {
    TControlKind kind;

    // Font: an empty face, a height of 0 and a weight of -1 take the form's.
    String font_name;
    int font_height = 0;
    int font_bold = -1;
    std::vector<String> fallback_faces;
    HFONT font = nullptr;
    String hint;
    String accessible_name;

    // Forms.
    int client_width = 0, client_height = 0; // as designed, until first shown
    int min_width = 0, min_height = 0;
    bool shown_once = false;
    String position;
    String active_control;
    std::vector<TWinControl *> tab_order;
    HWND tooltip = nullptr;
    HWND last_focus = nullptr;
    UINT dpi = 96;
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;
    // A WM_FORMKIT_POST or the post timer is on its way for what `posted` holds (under
    // posted_mutex).
    bool wake_pending = false;

    // Buttons.
    bool has_font_color = false;
    COLORREF font_color = 0;
    bool hot = false;
    HTHEME theme = nullptr;
    bool theme_open = false;
    formkit::TImage glyph;
    int glyph_width = 0, glyph_height = 0;

    // Memos.
    bool read_only = false;
    TScrollStyle scroll_bars = ssNone;
    ULONGLONG last_paint = 0;

    HBITMAP glyph_bitmap = nullptr;
    HBITMAP glyph_grey = nullptr;

    // Progress bars.
    int step = 0;

    // The messages of the control's own kind, before those every control has; a result when it
    // handled one.
    using MessageHandler = std::optional<LRESULT> (*)(TWinControl *control, HWND window,
                                                      UINT message, WPARAM wparam, LPARAM lparam);
    MessageHandler message = nullptr;
    static std::optional<LRESULT> ButtonMessage(TWinControl *button, HWND window, UINT message,
                                                WPARAM wparam, LPARAM lparam);
    static std::optional<LRESULT> MemoMessage(TWinControl *memo, HWND window, UINT message,
                                              WPARAM wparam, LPARAM lparam);

    // The window behind (re)creation.
    // What a control's window is made as: its class, its styles beyond a child window's, and
    // what the window is told once made.
    struct WindowKind {
        const wchar_t *window_class;
        DWORD style;
        DWORD ex_style;
        void (*made)(HWND window, const Impl &d);
    };
    static void Create(TWinControl *control, const WindowKind &kind);
    // A memo's window, for its read-only state and scroll bars.
    static WindowKind MemoWindow(const Impl &d);
    static RECT Placement(TForm *form, TWinControl *control);
    static void ApplyCaption(TWinControl *control);
    static void ApplyFont(TWinControl *control);
    static void ApplyBounds(TWinControl *control);
    static void FollowEdges(TForm *form);
    static void ApplyHint(TWinControl *control);
    static void ApplyAccessibleName(TWinControl *control);
    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT FormMessage(TForm *form, UINT message, WPARAM wparam, LPARAM lparam);
    // The steps of a form's messages.
    static std::optional<LRESULT> ChildMessage(UINT message, WPARAM wparam, LPARAM lparam);
    static bool LimitSize(TForm *form, MINMAXINFO &info);
    static void DpiChanged(TForm *form, UINT dpi, const RECT &suggested);
    static void CloseThemes(TForm *form, bool repaint);
    static void Close(TForm *form);
    static void Deactivate(TForm *form);
    static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR data);
    // A push button drawn in steps: its face, its picture and text, its focus.
    static void DrawButton(TButton *button, const DRAWITEMSTRUCT &item);
    static RECT DrawButtonFace(TButton *button, HDC dc, const RECT &bounds, bool pressed,
                               bool disabled, bool focused);
    static void DrawButtonContent(TButton *button, HDC dc, const RECT &content, bool disabled,
                                  UINT dpi);
    static void DrawGlyph(const Impl &d, HDC dc, bool disabled, const formkit::Placement &place);
    static void PaintProgress(TWinControl *bar);
    static void RunPosted(TForm *form);
    static void DropFiles(TForm *form, HDROP drop);
    static bool KeyPressed(TForm *form, formkit::Key key);
    static void MoveFocus(TForm *form, bool forward);
    static void Activate(TForm *form);
    static TForm *AsForm(TWinControl *control);
    static bool TranslateKey(const MSG &message);
};
