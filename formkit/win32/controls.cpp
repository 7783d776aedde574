/*
 * Builds forms and controls on native windows, with one Impl per object whose kind field decides
 * how it behaves. A control's constructor sets the kind, then calls Impl::Create, which links
 * window and object by a property and a subclass; a form hands itself to its window and is found
 * through the user data. Messages arrive in FormProc and ControlProc, and both stop exceptions.
 * Calls given to Post are queued under a lock and run in slices by RunPosted, while memo lines
 * wait in TStrings until Flush writes them. Sizes are kept in 96-DPI units and scaled when
 * applied.
 */
#include "win32.h"

#include <shellapi.h>
#include <vssym32.h>
// The GUIDs of the accessibility services are defined here.
#include <initguid.h>
#include <oleacc.h>

#include "controls.h"

#include "access.h"
#include "pendingmemos.h"

#include <algorithm>
#include <charconv>
#include <cwchar>
#include <map>

using namespace formkit;
using Impl = TImplAccess::Impl;

namespace {

const wchar_t form_class[] = L"FormkitForm";
const wchar_t control_property[] = L"FormkitControl";
// Zero until the class is registered. It tells RegisterClasses whether there is work to do, and
// FormOfWindow recognises a form's window by it.
ATOM form_atom = 0;
int next_control_id = 100;

// The protected handlers of a form, for the window procedure.
struct FormAccess : TForm {
    // Protected access demands that the member is named through FormAccess, yet the pointer has
    // the type of a TForm member. That is why it can be applied to a form that is not a
    // FormAccess.
    static void Drop(TForm *form, const TStringDynArray &paths) {
        (form->*(&FormAccess::DropFiles))(paths);
    }
    static bool Key(TForm *form, formkit::Key key) {
        return (form->*(&FormAccess::KeyPressed))(key);
    }
};

// An edit control breaks lines at CR LF only. A CR is put before each LF that lacks one, so
// "a\nb\r\nc" becomes "a\r\nb\r\nc"; a CR on its own is left as it is.
std::wstring Crlf(const String &text) {
    std::wstring wide = ToWide(text), out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r'))
            out += L'\r';
        out += wide[i];
    }
    return out;
}

// There is at least one line in the result: an empty text gives one empty line, and "a\n" gives
// "a" and an empty one. A CR before the break is dropped, so both kinds of line end give the same
// lines.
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

// WS_TABSTOP is what keeps the progress bar out, since Create does not give it that style. While
// the form is hidden no control passes, because IsWindowVisible looks at the parents too.
bool Focusable(TWinControl *control) {
    HWND window = control->Handle();
    return window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window) &&
           (GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP) != 0;
}

} // namespace

// --- Window classes, DPI -------------------------------------------------------------------

void formkit::RegisterClasses() {
    // Each form's constructor comes here, and only the first has anything to do. If the
    // registration fails, the atom stays 0 and the next form tries again.
    if (form_atom != 0)
        return;
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::FormProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // The program's own icon, resource 1, with the system's standard icon where there is none.
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    if (window_class.hIcon == nullptr)
        window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class takes a system colour in place of a brush as its index plus one, so that 0 can still
    // mean no brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = form_class;
    form_atom = RegisterClassExW(&window_class);
}

const wchar_t *formkit::FormClassName() {
    return form_class;
}

UINT formkit::WindowDpi(HWND window) {
    using GetDpi = UINT(WINAPI *)(HWND);
    // Looked up by name because older Windows lacks the function; linking to it would keep the
    // program from starting there. The lookup happens once, then the screen's resolution serves as
    // fallback, and 96 if even that is not positive.
    static const auto get_dpi = Load<GetDpi>(L"user32.dll", "GetDpiForWindow");
    if (get_dpi != nullptr && window != nullptr)
        if (const UINT dpi = get_dpi(window))
            return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Turns a client size in 96-DPI units into the outer size in pixels, with the frame that the
// window's present styles call for. The forms have no menu, hence the FALSE.
SIZE formkit::FrameSize(HWND window, int client_width, int client_height, UINT dpi) {
    using Adjust = BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = Load<Adjust>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT rect{0, 0, Scale(client_width, dpi), Scale(client_height, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // The adjusted rectangle starts left of and above zero, so the size is a difference: edges at
    // -8 and 308 make a width of 316. The older function steps in when the one for a given DPI is
    // missing or fails.
    if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

TForm *formkit::FormOfWindow(HWND window) {
    HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
    // The user data means a TForm only for windows of the form class; for another program part's
    // top-level window it could be anything. The atom is compared before the cast for that reason.
    if (root == nullptr || form_atom == 0 ||
        static_cast<ATOM>(GetClassLongPtrW(root, GCW_ATOM)) != form_atom)
        return nullptr;
    // Null as well for a form being destroyed, whose destructor has cleared this entry.
    return reinterpret_cast<TForm *>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

TWinControl *formkit::ControlOfWindow(HWND window) {
    if (window == nullptr)
        return nullptr;
    // Buttons, check boxes, bars and memos are found by the property that Create sets. A form has
    // none, and a window that merely lies inside a form must not be taken for the form, hence the
    // comparison of handles below.
    if (auto *control = static_cast<TWinControl *>(GetPropW(window, control_property)))
        return control;
    TForm *form = FormOfWindow(window);
    return form != nullptr && form->Handle() == window ? form : nullptr;
}

// --- Fonts, colours, pictures ----------------------------------------------------------------

COLORREF formkit::ReadableTextColor(COLORREF color, const std::vector<COLORREF> &faces) {
    // The inner call takes Rgb values and so goes to the other overload, not back to this one. The
    // macros are needed because a COLORREF keeps red in its lowest byte.
    const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    std::vector<Rgb> face_colors;
    for (const COLORREF face : faces)
        face_colors.push_back(rgb(face));
    const Rgb shown = ReadableTextColor(rgb(color), face_colors);
    return RGB(shown.red, shown.green, shown.blue);
}

namespace {

// The string literals of a C source, in order, comments skipped.
std::vector<std::string> StringLiterals(const unsigned char *data, std::size_t size) {
    // A small scanner, enough for XPM files. Text outside comments and quotes is skipped. Comment
    // marks inside a literal are plain text, since the literal is read to its end in one go.
    std::vector<std::string> strings;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] == '/' && i + 1 < size && data[i + 1] == '*') {
            i += 2;
            while (i + 1 < size && !(data[i] == '*' && data[i + 1] == '/'))
                ++i;
            // May step past the end when a comment is not closed, which the outer condition takes
            // as the end.
            i += 2;
        } else if (data[i] == '/' && i + 1 < size && data[i + 1] == '/') {
            while (i < size && data[i] != '\n')
                ++i;
        } else if (data[i] == '"') {
            std::string text;
            for (++i; i < size && data[i] != '"'; ++i) {
                // The character after a backslash is taken as it stands: \" gives a quote, and \n
                // gives the letter n, not a line break. A literal that is not closed ends with the
                // data and still counts.
                if (data[i] == '\\' && i + 1 < size)
                    ++i;
                text += static_cast<char>(data[i]);
            }
            ++i;
            strings.push_back(text);
        } else {
            ++i;
        }
    }
    return strings;
}

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An XPM colour as premultiplied 0xAARRGGBB; false if unknown.
bool XpmColor(const std::string &value, uint32_t &pixel) {
    const std::string name = Lower(value);
    if (name == "none" || name == "transparent") {
        // Alpha 0 with colour 0: premultiplied, a fully transparent pixel has no colour left.
        pixel = 0;
        return true;
    }
    if (!name.empty() && name[0] == '#') {
        const std::string hex = name.substr(1);
        // Three channels of equal length with one to four digits each, so 3, 6, 9 or 12 digits
        // pass.
        if (hex.empty() || hex.size() % 3 != 0 || hex.size() > 12 ||
            hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        const std::size_t digits = hex.size() / 3;
        uint32_t rgb = 0;
        for (int channel = 0; channel < 3; ++channel) {
            // The top 8 bits of each channel (one digit: repeated).
            std::string part = hex.substr(channel * digits, digits);
            if (digits == 1)
                part += part;
            unsigned value = 0;
            // Reads just the first two digits of the channel. "#f80" gives ff, 88 and 00 and so
            // 0xFFFF8800; in "#ffff80000000" the channels ffff, 8000 and 0000 give ff, 80 and 00.
            std::from_chars(part.data(), part.data() + 2, value, 16);
            rgb = (rgb << 8) | value;
        }
        pixel = 0xFF000000u | rgb;
        return true;
    }
    // The values are those of X11, where gray is BEBEBE and green is the full 00FF00, unlike on
    // the web. All are opaque, so premultiplying would not change them.
    static const std::map<std::string, uint32_t> names = {
        {"black", 0x000000},    {"white", 0xFFFFFF},     {"red", 0xFF0000},  {"green", 0x00FF00},
        {"blue", 0x0000FF},     {"yellow", 0xFFFF00},    {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF},
        {"gray", 0xBEBEBE},     {"grey", 0xBEBEBE},      {"navy", 0x000080}, {"maroon", 0xB03060},
        {"darkgray", 0xA9A9A9}, {"lightgray", 0xD3D3D3},
    };
    // Names may be written with blanks: "Light Gray" arrives in lower case and is looked up as
    // "lightgray".
    std::string compact;
    for (const char c : name)
        if (c != ' ')
            compact += c;
    const auto found = names.find(compact);
    if (found == names.end())
        return false;
    pixel = 0xFF000000u | found->second;
    return true;
}

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        // For the last word end is npos. The length is then cut to the rest of the line, and the
        // next search from npos finds nothing, which ends the loop.
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The whole word must be a number that fits: "16x" and an overflow fail. A minus sign is accepted
// here, so the range is the caller's business.
bool Number(const std::string &word, int &value) {
    const char *end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && last == end;
}

} // namespace

// The strings come in a fixed order: the header with width, height, number of colours and
// characters per pixel, then a line for each colour, then a row for each line of the picture. The
// image counts only when true is returned, as a bad row is noticed after its size has been set.
bool formkit::ParseXpm(const unsigned char *data, std::size_t size, TImage &image) {
    const std::vector<std::string> strings = StringLiterals(data, size);
    if (strings.empty())
        return false;
    const std::vector<std::string> header = Words(strings[0]);
    int width = 0, height = 0, colors = 0, per_pixel = 0;
    // Further words of the header, such as a hot spot, are ignored, and so are strings after the
    // last row. With both sides at most 4096 there are at most 16,777,216 pixels, which the int
    // arithmetic of the pixel index below can hold.
    if (header.size() < 4 || !Number(header[0], width) || !Number(header[1], height) ||
        !Number(header[2], colors) || !Number(header[3], per_pixel) || width <= 0 || height <= 0 ||
        colors <= 0 || per_pixel <= 0 || per_pixel > 4 || width > 4096 || height > 4096 ||
        strings.size() < static_cast<std::size_t>(1 + colors + height))
        return false;
    const auto cpp = static_cast<std::size_t>(per_pixel);
    std::map<std::string, uint32_t> palette;
    for (int k = 1; k <= colors; ++k) {
        const std::string &line = strings[static_cast<std::size_t>(k)];
        if (line.size() < cpp)
            return false;
        // Keys ("c" colour, "g" grey, "g4", "m" mono, "s" symbol), each followed by a value
        // of one or more words; the colour one is preferred.
        std::map<std::string, std::string> values;
        std::string key;
        // The split starts behind the pixel's characters, since these may be blanks or look like a
        // key. With one character per pixel, ". c light blue" gives the key c with the value
        // "light blue". Words before the first key are dropped.
        for (const std::string &word : Words(line.substr(cpp))) {
            if (word == "c" || word == "g" || word == "g4" || word == "m" || word == "s") {
                key = word;
                // Creates the entry even if no word follows; the empty value is passed over below.
                values[key];
            } else if (!key.empty()) {
                values[key] += (values[key].empty() ? "" : " ") + word;
            }
        }
        uint32_t pixel = 0;
        bool found = false;
        for (const char *preferred : {"c", "g", "g4", "m"}) {
            const auto value = values.find(preferred);
            if (value != values.end() && !value->second.empty()) {
                // The first key that has a value decides. If its colour is unknown the picture is
                // refused, without trying the grey or mono value. A symbolic name alone is not
                // enough.
                if (!XpmColor(value->second, pixel))
                    return false;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        // If the same characters are defined twice, the later line wins.
        palette[line.substr(0, cpp)] = pixel;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::string &row = strings[static_cast<std::size_t>(1 + colors + y)];
        if (row.size() < static_cast<std::size_t>(width) * cpp)
            return false;
        for (int x = 0; x < width; ++x) {
            // With 2 characters per pixel, the pixel at x = 3 is looked up by characters 6 and 7
            // of the row. A row may be longer than needed, and the rest is not read.
            const auto pixel = palette.find(row.substr(static_cast<std::size_t>(x) * cpp, cpp));
            if (pixel == palette.end())
                return false;
            image.pixels[static_cast<std::size_t>(y * width + x)] = pixel->second;
        }
    }
    return true;
}

namespace {

// A 32-bit premultiplied DIB section of a picture; greyed and lighter for a disabled button.
HBITMAP MakeBitmap(const TImage &image, bool grey) {
    // Rows of 32-bit pixels need no padding and the negative height puts the top row first, so the
    // picture's pixels can be copied by one running index. The caller owns the bitmap.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    auto *out = static_cast<uint32_t *>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t pixel = image.pixels[i];
        if (grey) {
            const uint32_t a = pixel >> 24, r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF,
                           b = pixel & 0xFF;
            // Luminance, halfway to a light grey (all premultiplied by the alpha).
            const uint32_t l = (r * 30 + g * 59 + b * 11) / 100;
            // Opaque red (a = 255, r = 255) has a luminance of 76; with the light grey's 192 this
            // gives 134. The result does not exceed the alpha, as premultiplied pixels require,
            // and a transparent pixel stays 0.
            const uint32_t v = (l + a * 0xC0 / 0xFF) / 2;
            pixel = (a << 24) | (v << 16) | (v << 8) | v;
        }
        out[i] = pixel;
    }
    return bitmap;
}

// True as soon as the enumeration offers one font of that name. The callback has no captures, as
// the system needs a plain function, and so gets the address of the result through the LPARAM.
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
    // With an empty fallback list the enumeration is saved and GDI's own substitution is accepted.
    if (fallbacks.empty() || FaceInstalled(name))
        return name;
    for (const String &fallback : fallbacks)
        if (FaceInstalled(ToWide(fallback)))
            return ToWide(fallback);
    return name;
}

HFONT MakeFont(const std::wstring &name, int height, bool bold, UINT dpi) {
    LOGFONTW font{};
    // Heights are given for 96 DPI: 12 becomes -15 at 120 DPI. The sign asks for the height of the
    // characters, not of the whole cell. The new font belongs to the caller.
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
    // The structure's size must be filled in, or the call fails and the fixed face is used.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return FromWide(std::wstring(metrics.lfMessageFont.lfFaceName));
    return "Segoe UI";
}

IAccPropServices *AccessibilityServices() {
    static IAccPropServices *services = nullptr;
    // Kept apart from the pointer so that a failed attempt, which leaves null, is not repeated at
    // each use.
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
    // A derived constructor puts its own kind here before it makes a window. The parent lists its
    // children in the order they were made, which MoveFocus uses for controls without a place in
    // the tab order.
    impl_->kind = TControlKind::Form;
    if (parent_ != nullptr)
        parent_->children_.push_back(this);
}

// A control owns its children and deletes them, the last made first. Then it leaves its parent's
// lists, unhooks and destroys its window, and only after that frees the fonts, themes and bitmaps
// the window was drawn with.
TWinControl::~TWinControl() {
    while (!children_.empty()) {
        TWinControl *child = children_.back();
        children_.pop_back();
        // The child is already off the list. Without a parent its own destructor does not search
        // the list that this loop is emptying.
        child->parent_ = nullptr;
        delete child;
    }
    if (parent_ != nullptr) {
        auto &siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        if (TForm *form = Form()) {
            // The tab order holds plain pointers, and MoveFocus would go to a deleted control if
            // this one stayed in it.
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
        // Cut before DestroyWindow, whose messages arrive during the call: with the user data at 0
        // FormProc passes them to the default handling, and without the subclass ControlProc is
        // not entered.
        if (impl_->kind == TControlKind::Form) {
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        } else {
            RemoveWindowSubclass(handle_, Impl::ControlProc, 0);
            RemovePropW(handle_, control_property);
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

// The nearest form going up from the control, which may be the control itself; null if the topmost
// parent is not a form.
TForm *TWinControl::Form() {
    TWinControl *control = this;
    while (control->impl_->kind != TControlKind::Form && control->parent_ != nullptr)
        control = control->parent_;
    return control->impl_->kind == TControlKind::Form ? static_cast<TForm *>(control) : nullptr;
}

// The values are kept in 96-DPI units, so they can be placed anew after a change of DPI. A form
// sizes its client area through SetClientSize and is then only moved.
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
    // One character more than reported, for the terminator. The length is then taken from what was
    // copied, as the reported one may be too high.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
    const int length = GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()));
    return FromWide(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

void TWinControl::SetCaption(const String &caption) {
    SetWindowTextW(handle_, ToWide(caption).c_str());
    // DrawButton reads the caption at each drawing, so an owner-drawn button has to be invalidated
    // for the new text to appear.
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

// The height is in pixels at 96 DPI. Zero or less gives the control back to the form's height, or
// to 12 if the form has none.
void TWinControl::SetFontHeight(int pixels) {
    impl_->font_height = pixels;
    Impl::ApplyFont(this);
}

void TWinControl::AddFallbackFace(const String &face) {
    // The order of the calls is the order of preference: ShownFace takes the first of these that
    // is installed, and only when the wanted face is not.
    impl_->fallback_faces.push_back(face);
    Impl::ApplyFont(this);
}

void TWinControl::SetFontBold(bool bold) {
    // A control that was not given a weight has a negative value here and follows the form. Once
    // set, false is a choice too and overrides a bold form.
    impl_->font_bold = bold ? 1 : 0;
    Impl::ApplyFont(this);
}

bool TWinControl::Visible() const {
    return handle_ != nullptr && IsWindowVisible(handle_);
}

void TWinControl::SetVisible(bool visible) {
    // A form goes through Show and Hide, since the first Show also settles its design size and its
    // position.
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
    // Done while the window is still enabled. Otherwise the focus would be left on a window that
    // takes no input.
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

// Chooses window class and styles by kind, so the kind has to be set before. A second call
// replaces the window: what the old one holds is read first, then it is destroyed, then the new
// one is filled.
void Impl::Create(TWinControl *control) {
    Impl &d = *control->impl_;
    const wchar_t *window_class = L"BUTTON";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ex_style = 0;
    switch (d.kind) {
    case TControlKind::Form:
        return;
    case TControlKind::Button:
        // An owner-drawn button does not paint itself. Its parent gets WM_DRAWITEM, which
        // FormMessage hands to DrawButton.
        style |= WS_TABSTOP | BS_OWNERDRAW;
        break;
    case TControlKind::CheckBox:
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
    case TControlKind::ProgressBar:
        window_class = PROGRESS_CLASSW;
        break;
    case TControlKind::Memo:
        window_class = L"EDIT";
        // Without ES_AUTOHSCROLL long lines wrap at the edge. ES_NOHIDESEL keeps the selection
        // visible while another control has the focus.
        style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
        if (d.read_only)
            style |= ES_READONLY;
        if (d.scroll_bars == ssVertical)
            style |= WS_VSCROLL;
        ex_style |= WS_EX_CLIENTEDGE;
        break;
    }
    HWND old = control->handle_;
    // Asks for the control's own style bit. IsWindowVisible is false on a hidden form, and a
    // control remade before the form is shown would then stay hidden.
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
    // The object still refers to the old window, if there was one, and goes on using it.
    if (window == nullptr)
        return;
    SetPropW(window, control_property, control);
    SetWindowSubclass(window, ControlProc, 0, reinterpret_cast<DWORD_PTR>(control));
    // Set before the old window is destroyed, so that the object does not point at a dead handle
    // in between.
    control->handle_ = window;
    if (old != nullptr) {
        // A memo made again for a new style: its text, place in the tab order, tooltip, name.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(old)) + 1, L'\0');
        const int length = GetWindowTextW(old, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::max(length, 0)));
        const bool focused = GetFocus() == old;
        // Behind the old window among the siblings, hence in its place. This has to come before
        // the old window goes.
        SetWindowPos(window, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RemoveWindowSubclass(old, ControlProc, 0);
        RemovePropW(old, control_property);
        DestroyWindow(old);
        // The text was copied before the old window was destroyed, and is put in while the new one
        // already has its subclass.
        SetWindowTextW(window, text.c_str());
        if (focused)
            ::SetFocus(window);
        if (!d.hint.empty())
            ApplyHint(control);
        if (!d.accessible_name.empty())
            ApplyAccessibleName(control);
    }
    // Zero stands for the largest possible limit. With the default limit a long log would stop
    // taking lines through EM_REPLACESEL.
    if (d.kind == TControlKind::Memo)
        SendMessageW(window, EM_SETLIMITTEXT, 0, 0);
    if (d.kind == TControlKind::ProgressBar) {
        // A new bar starts with a range and position of its own, so the range is set first and the
        // stored step afterwards.
        SendMessageW(window, PBM_SETRANGE32, 0, TProgressBar::Steps);
        SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(d.step), 0);
    }
    ApplyFont(control);
    ApplyBounds(control);
}

// Face, height and weight are each looked up on the control, then on its form, then as a default.
// With an own height of 0 and 14 on the form the result is 14; the form's fallback faces are not
// consulted.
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
    // WM_SETFONT leaves the ownership here. The old font may be deleted only after the window has
    // been given the new one.
    SendMessageW(control->handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (control->impl_->font != nullptr)
        DeleteObject(control->impl_->font);
    control->impl_->font = font;
    // Children may have inherited what has just changed, or the DPI, so a form passes the call on
    // to them.
    if (control->impl_->kind == TControlKind::Form)
        for (TWinControl *child : control->children_)
            ApplyFont(child);
}

// Gives the place in client pixels. At 120 DPI a design width of 400 is 500 pixels; if the client
// area is 560 wide, FollowEdges is told of a growth of 60 and moves or stretches the control by
// its anchors. A client area below the design size counts as no growth.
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
    // Right and bottom edges are scaled from their own design positions, so controls that touch in
    // the design still touch after rounding.
    const formkit::Placement designed{left, top,
                                      Scale(control->left_ + control->width_, dpi) - left,
                                      Scale(control->top_ + control->height_, dpi) - top};
    const formkit::Placement p =
        formkit::FollowEdges(designed, control->anchors_, grown_x, grown_y);
    return {p.left, p.top, p.left + p.width, p.top + p.height};
}

// A form is left out, as it is placed by SetBounds and not relative to a client area. A control
// without a window is placed when Create makes one.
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
    // The moves are collected and carried out together, which spares the repainting between single
    // moves.
    HDWP positions = BeginDeferWindowPos(static_cast<int>(form->children_.size()));
    for (TWinControl *control : form->children_) {
        if (control->handle_ == nullptr)
            continue;
        const RECT r = Placement(form, control);
        // The handle may change with each call, so the returned one has to be used further. Null
        // means that the batch is gone, and it must not be ended then.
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
    // The form holds the one tooltip window for its controls. Clearing a hint before that window
    // exists needs no work.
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
    // A copy that can be written to, since the structure wants a non-const pointer. It lives until
    // both messages below have returned.
    std::wstring text = Crlf(control->impl_->hint);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE; // also understood without the visual styles' comctl32
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form->handle_;
    // The pair of form window and control window identifies the tool, so the same values find it
    // again when it is to be removed.
    tool.uId = reinterpret_cast<UINT_PTR>(control->handle_);
    tool.lpszText = text.data();
    // A changed text is done as remove and add. With an empty text only the removal remains, and
    // the control has no tooltip any more.
    SendMessageW(f.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!text.empty())
        SendMessageW(f.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Impl::ApplyAccessibleName(TWinControl *control) {
    // Create calls this again for a remade window, since the name is attached to the handle.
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

// --- Window procedures ---------------------------------------------------------------------

LRESULT CALLBACK Impl::FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The form comes as the last argument of CreateWindowExW. It is stored at this early message
    // because others follow before CreateWindowExW returns, and their handling already needs the
    // handle.
    if (message == WM_NCCREATE) {
        auto *form =
            static_cast<TForm *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->handle_ = window;
    }
    auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Covers messages before WM_NCCREATE and those after the form's destructor has cleared the
    // entry.
    if (form == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    try {
        return FormMessage(form, message, wparam, lparam);
    } catch (...) {
        // The exception may not pass through the system's calling code. The message counts as
        // handled.
        ShowCaughtException();
        return 0;
    }
}

LRESULT Impl::FormMessage(TForm *form, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = form->handle_;
    Impl &d = *form->impl_;
    switch (message) {
    case WM_SIZE:
        // A minimised window has no client area worth placing controls in, so they stay where they
        // are until it is restored.
        if (wparam != SIZE_MINIMIZED)
            FollowEdges(form);
        break;
    case WM_GETMINMAXINFO:
        if (d.min_width > 0 || d.min_height > 0) {
            // The minimum is kept as a client size in 96-DPI units, while the system wants the
            // outer size in pixels. It is worked out at each request and so follows the DPI.
            const SIZE frame = FrameSize(window, d.min_width, d.min_height, d.dpi);
            auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
            info->ptMinTrackSize.x = frame.cx;
            info->ptMinTrackSize.y = frame.cy;
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // Comes first, as the fonts, the tooltip width and the placing below all scale by it.
        d.dpi = LOWORD(wparam);
        // Themes are opened for one DPI: the buttons open theirs again when next drawn.
        for (TWinControl *control : form->children_) {
            if (control->impl_->theme != nullptr)
                CloseThemeData(control->impl_->theme);
            control->impl_->theme = nullptr;
            control->impl_->theme_open = false;
        }
        ApplyFont(form);
        if (d.tooltip != nullptr)
            SendMessageW(d.tooltip, TTM_SETMAXTIPWIDTH, 0, Scale(640, d.dpi));
        const RECT *suggested = reinterpret_cast<const RECT *>(lparam);
        // The system's suggestion keeps the window's apparent size on the new monitor and avoids
        // another change of DPI right away.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // Called even though a new size brings WM_SIZE: if the size happens to stay the same, the
        // controls still have to be placed for the new DPI.
        FollowEdges(form);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_CLOSE:
        // Closing the main form ends the program. Another form is hidden, not destroyed, so its
        // object stays usable and can be shown again.
        if (Application != nullptr && Application->MainForm() == form)
            Application->Terminate();
        else
            form->Hide();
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
        if (wparam == PostTimerId) {
            // The timer would go on firing. It serves as a single, late wake-up for the calls that
            // RunPosted left over.
            KillTimer(window, PostTimerId);
            RunPosted(form);
            return 0;
        }
        break;
    case WM_FORMKIT_TERMINATE:
        if (Application != nullptr)
            Application->Terminate();
        return 0;
    case WM_DROPFILES:
        DropFiles(form, reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_COMMAND:
        // A menu or accelerator sends 0 in place of a window. A check box arrives here too but is
        // left to the default handling, as it toggles itself.
        if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
            TWinControl *control = ControlOfWindow(reinterpret_cast<HWND>(lparam));
            if (control != nullptr && control->impl_->kind == TControlKind::Button) {
                static_cast<TButton *>(control)->Click();
                return 0;
            }
        }
        break;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
        TWinControl *control = ControlOfWindow(item->hwndItem);
        if (control != nullptr && control->impl_->kind == TControlKind::Button) {
            DrawButton(static_cast<TButton *>(control), *item);
            return TRUE;
        }
        break;
    }
    case WM_CTLCOLORSTATIC: {
        // A read-only memo keeps the white of text to read.
        TWinControl *control = ControlOfWindow(reinterpret_cast<HWND>(lparam));
        if (control != nullptr && control->impl_->kind == TControlKind::Memo) {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            // A read-only edit control asks for its colours with the message for static text. The
            // brush belongs to the system, so it need not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            // Only a window inside this form is remembered, to be restored by Activate. Returning
            // without the default handling keeps the system from putting the focus on the form
            // itself.
            if (focus != nullptr && IsChild(window, focus))
                d.last_focus = focus;
            return 0;
        }
        Activate(form);
        return 0;
    case WM_SETFOCUS:
        // The form's window has no use for the focus and hands it to one of its controls.
        Activate(form);
        return 0;
    case WM_THEMECHANGED:
    case WM_SYSCOLORCHANGE:
        for (TWinControl *control : form->children_) {
            if (control->impl_->theme != nullptr)
                CloseThemeData(control->impl_->theme);
            // Null together with theme_open = false makes DrawButton ask for the theme again at
            // its next drawing. The message still goes to the default handling.
            control->impl_->theme = nullptr;
            control->impl_->theme_open = false;
            InvalidateRect(control->handle_, nullptr, TRUE);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Impl::Activate(TForm *form) {
    // The focus goes back to the control that had it, or the first one in tab order.
    Impl &d = *form->impl_;
    // Only a window handle was stored, and that window may have been destroyed, hidden or disabled
    // since. Anything but a usable child of this form leads to the tab order.
    if (d.last_focus != nullptr && IsWindow(d.last_focus) && IsChild(form->handle_, d.last_focus) &&
        IsWindowVisible(d.last_focus) && IsWindowEnabled(d.last_focus)) {
        ::SetFocus(d.last_focus);
        return;
    }
    MoveFocus(form, true);
}

LRESULT CALLBACK Impl::ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR, DWORD_PTR data) {
    // The subclass data is the control itself. Cases that break go on to DefSubclassProc at the
    // end, so the native control still sees those messages.
    auto *control = reinterpret_cast<TWinControl *>(data);
    try {
        Impl &d = *control->impl_;
        switch (message) {
        case WM_LBUTTONDBLCLK:
            // A quick second click presses an owner-drawn button again, as any other.
            if (d.kind == TControlKind::Button)
                return DefSubclassProc(window, WM_LBUTTONDOWN, wparam, lparam);
            break;
        case WM_MOUSEMOVE:
            // The leave message comes once for each request, so tracking is asked for whenever the
            // mouse newly enters. While hot is set, further moves cause neither a request nor a
            // repaint.
            if (d.kind == TControlKind::Button && !d.hot) {
                d.hot = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
                TrackMouseEvent(&track);
                InvalidateRect(window, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            if (d.kind == TControlKind::Button) {
                d.hot = false;
                InvalidateRect(window, nullptr, FALSE);
            }
            break;
        case WM_GETDLGCODE:
            // Both bits are cleared because TranslateKey leaves Tab to the control on either of
            // them.
            if (d.kind == TControlKind::Memo) {
                // Tab leaves the memo for the next control.
                return DefSubclassProc(window, message, wparam, lparam) &
                       ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS);
            }
            break;
        case WM_PAINT:
            if (d.kind == TControlKind::ProgressBar) {
                PaintProgress(control);
                return 0;
            }
            if (d.kind == TControlKind::Memo) {
                const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
                // The time after the drawing is done. PaintSoon measures its interval from here.
                d.last_paint = GetTickCount64();
                return result;
            }
            break;
        // Posted by TStrings::Add. If the lines have been shown in the meantime, Flush finds
        // nothing to do.
        case WM_FORMKIT_FLUSH:
            if (d.kind == TControlKind::Memo)
                static_cast<TMemo *>(control)->Flush();
            return 0;
        // Unhooks windows that are destroyed by the system along with their parent, where no
        // destructor has done it.
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, ControlProc, 0);
            RemovePropW(window, control_property);
            break;
        default:
            break;
        }
    } catch (...) {
        ShowCaughtException();
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

// Draws the face, by theme or in the classic way, then glyph and caption side by side in the
// middle, then the focus frame. What is selected into the device context is put back before
// returning.
void Impl::DrawButton(TButton *button, const DRAWITEMSTRUCT &item) {
    Impl &d = *button->impl_;
    HWND window = button->handle_;
    HDC dc = item.hDC;
    const RECT bounds = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    TForm *form = button->Form();
    const UINT dpi = form != nullptr ? form->impl_->dpi : 96;

    // The theme is opened at the first drawing. theme_open is set even if there is none, so the
    // null handle is not asked for again each time.
    if (!d.theme_open) {
        d.theme = IsAppThemed() ? OpenThemeData(window, L"BUTTON") : nullptr;
        d.theme_open = true;
    }
    RECT content = bounds;
    if (d.theme != nullptr) {
        // The order decides between states that hold at once: a disabled button looks disabled
        // even under the mouse, and a pressed one pressed although it is also hot and focused.
        const int state = disabled  ? PBS_DISABLED
                          : pressed ? PBS_PRESSED
                          : d.hot   ? PBS_HOT
                          : focused ? PBS_DEFAULTED
                                    : PBS_NORMAL;
        // Rounded corners let the parent show through, so its background is drawn first.
        if (IsThemeBackgroundPartiallyTransparent(d.theme, BP_PUSHBUTTON, state)) {
            RECT behind = bounds;
            DrawThemeParentBackground(window, dc, &behind);
        }
        DrawThemeBackground(d.theme, dc, BP_PUSHBUTTON, state, &bounds, nullptr);
        GetThemeBackgroundContentRect(d.theme, dc, BP_PUSHBUTTON, state, &bounds, &content);
    } else {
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
        // The classic frame takes 3 pixels on each side. A pressed button shifts its content by
        // one pixel to look pushed in.
        InflateRect(&content, -3, -3);
        if (pressed)
            OffsetRect(&content, 1, 1);
    }

    HGDIOBJ old_font = SelectObject(dc, d.font != nullptr ? static_cast<HGDIOBJ>(d.font)
                                                          : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = ToWide(button->Caption());
    RECT measure{0, 0, 0, 0};
    // DT_CALCRECT only measures. An empty caption is not measured and keeps a width of 0.
    if (!text.empty())
        DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
    const bool glyph = d.glyph_bitmap != nullptr;
    const int glyph_width = glyph ? Scale(d.glyph_width, dpi) : 0;
    const int glyph_height = glyph ? Scale(d.glyph_height, dpi) : 0;
    const int gap = glyph && !text.empty() ? Scale(4, dpi) : 0;
    // Glyph, gap and text are centred as one block. In a content area from 0 to 100 with a glyph
    // of 16, a gap of 4 and a text of 40, the total is 60, so the glyph starts at 20 and the text
    // at 40. The gap exists only when both are there.
    const int total = glyph_width + gap + static_cast<int>(measure.right);
    const int x = content.left + (content.right - content.left - total) / 2;
    const int middle = (content.top + content.bottom) / 2;
    if (glyph) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old_bitmap = SelectObject(memory, disabled ? d.glyph_grey : d.glyph_bitmap);
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Stretches the picture from its own size to the scaled one. The constant alpha of 255
        // leaves the blending to the pixels' own alpha, for which MakeBitmap has premultiplied the
        // colours.
        AlphaBlend(dc, x, middle - glyph_height / 2, glyph_width, glyph_height, memory, 0, 0,
                   d.glyph.width, d.glyph.height, blend);
        // A bitmap cannot be deleted while it is selected, and these two outlive the memory
        // context.
        SelectObject(memory, old_bitmap);
        DeleteDC(memory);
    }
    if (!text.empty()) {
        // Disabled grey goes before the button's own colour, and that colour is adapted to the
        // button face before it is used.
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
    // The system can ask for no focus frame until the keyboard is used. TranslateKey lifts this
    // when Tab moves the focus.
    if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT frame = bounds;
        InflateRect(&frame, -Scale(4, dpi), -Scale(4, dpi));
        DrawFocusRect(dc, &frame);
    }
}

// Takes over the whole WM_PAINT. BeginPaint and EndPaint run even for an empty bar, since the area
// would otherwise stay invalid and the message would keep coming.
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
        // Lets the native control draw into the memory context. DefSubclassProc works only inside
        // the subclass procedure, so this method has to be called from ControlProc.
        DefSubclassProc(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                        PRF_CLIENT | PRF_ERASEBKGND);
        // The division rounds down, so 100% appears only when the last step is reached.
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
        // The bitmap has to be out of the context before it can be deleted.
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

namespace {

// When the slice of posted calls being run started (GetTickCount64), 0 outside one.
ULONGLONG slice_start = 0;

} // namespace

bool TForm::SliceOver() {
    // Outside a slice the answer is no. Inside one, either too much time or too many memo lines
    // waiting ends it; the second limit bounds the work FlushLines has at the end.
    return slice_start != 0 &&
           (GetTickCount64() - slice_start >= static_cast<ULONGLONG>(SliceMilliseconds) ||
            formkit::PendingLines() >= TMemo::BatchLines);
}

namespace {

BOOL CALLBACK PaintThreadWindow(HWND window, LPARAM) {
    // RDW_UPDATENOW without an area paints what is already invalid and adds nothing to it. TRUE
    // goes on to the next window.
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
    // Such a loop can bring another wake-up into this method. The outer slice's start is put back
    // at the end, so it goes on measuring its own time.
    const ULONGLONG outer = slice_start; // a call that waits in a loop of its own
    slice_start = GetTickCount64();
    // The tick count could be exactly 0, which would mean that no slice is running.
    if (slice_start == 0)
        slice_start = 1;
    bool more = false;
    for (bool first = true;; first = false) {
        std::function<void()> call;
        {
            // The lock covers only taking a call from the queue, not running it, so a call may
            // itself post more without blocking.
            const std::lock_guard lock(d.posted_mutex);
            if (d.posted.empty()) {
                d.wake_pending = false;
                break;
            }
            // The first call runs in any case, so the queue moves on with each slice even if the
            // limit on waiting lines has already been reached.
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
            // One failing call does not keep the ones behind it from running.
            ShowCaughtException();
        }
    }
    slice_start = outer;
    // The lines that memos have gathered during the slice are written in one go, after the slice's
    // start has been put back.
    formkit::FlushLines();
    if (!more)
        return;
    // The high word tells what is in the queue now, the low one only what is new.
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) & QS_PAINT)
        EnumThreadWindows(GetCurrentThreadId(), PaintThreadWindow, 0);
    // Asked again, as the painting may have taken a while and input may have come in. With nothing
    // waiting a posted message continues at once; otherwise, or if posting fails, the timer does.
    const bool waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0;
    if (waiting || !PostMessageW(window, WM_FORMKIT_POST, 0, 0))
        if (SetTimer(window, PostTimerId, USER_TIMER_MINIMUM, nullptr) == 0) {
            const std::lock_guard lock(d.posted_mutex);
            // Neither message nor timer is coming. If the flag stayed set, Post would rely on a
            // wake-up that does not exist and the queue would stand still.
            d.wake_pending = false; // the next call posted tries again
        }
}

void Impl::DropFiles(TForm *form, HDROP drop) {
    TStringDynArray paths;
    // The index 0xFFFFFFFF asks for the number of files. For a single file the call without a
    // buffer gives the length without the terminator, hence the one character more.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(copied);
        if (!path.empty())
            paths.push_back(FromWide(path));
    }
    // The system's memory is released before the form's handler is called, so it is freed whatever
    // the handler does.
    DragFinish(drop);
    if (paths.empty())
        return;
    try {
        FormAccess::Drop(form, paths);
    } catch (...) {
        ShowCaughtException();
    }
}

// The form's own handler comes first. An exception from it is shown and the key counts as used, so
// Escape does not go on to press a button after a failure.
bool Impl::KeyPressed(TForm *form, formkit::Key key) {
    try {
        if (FormAccess::Key(form, key))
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
        // The first cancel button, in the order they were made, that can be seen and used. Hidden
        // and disabled ones are passed over, so another may take its place.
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
    // The focus may be in a window inside a control. Going up to the form's direct child finds the
    // control that the list knows.
    while (focus != nullptr && GetParent(focus) != form->handle_ && focus != form->handle_)
        focus = GetParent(focus);
    const auto current = std::find_if(order.begin(), order.end(), [&](TWinControl *control) {
        return focus != nullptr && control->handle_ == focus;
    });
    const auto size = static_cast<std::ptrdiff_t>(order.size());
    // When the focus is on none of the controls, the index starts just outside the list, so the
    // first step lands on the first control going forward and on the last going back.
    std::ptrdiff_t index = current == order.end() ? (forward ? -1 : size) : current - order.begin();
    for (std::ptrdiff_t tried = 0; tried < size; ++tried) {
        // The remainder of a negative number is negative in C++, which adding the size corrects.
        // With 3 controls, going back from index 0 gives -1, then 2.
        index = ((forward ? index + 1 : index - 1) % size + size) % size;
        TWinControl *next = order[static_cast<std::size_t>(index)];
        // Each control is tried once. If none other can take the focus it stays where it is.
        if (next->handle_ != focus && Focusable(next)) {
            ::SetFocus(next->handle_);
            // Remembered here too, so Activate returns to this control.
            form->impl_->last_focus = next->handle_;
            return;
        }
    }
}

bool formkit::TranslateFormKey(const MSG &message) {
    return Impl::TranslateKey(message);
}

// True means that the key is used up. Tab moves the focus, Return presses the focused button, and
// otherwise Return and Escape go to the form; with Shift, Ctrl or Alt the latter two are left
// alone.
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
        // Asks the focused window whether it needs Tab itself. A memo has both bits removed in
        // ControlProc, so Tab leaves it.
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
    // A window that belongs to no control is treated like the form itself.
    const TControlKind kind = focused != nullptr ? focused->impl_->kind : TControlKind::Form;
    if (kind == TControlKind::Button && key == VK_RETURN) {
        // Return and Enter press the focused button, once however long they are held.
        if ((message.lParam & (1 << 30)) == 0)
            static_cast<TButton *>(focused)->Click();
        // Also for the repeats that did not click, so that they do not reach the button.
        return true;
    }
    if (kind == TControlKind::Memo && key == VK_RETURN && !focused->impl_->read_only)
        return false; // a new line
    KeyPressed(form, key == VK_RETURN ? Key::Return : Key::Escape);
    // The key is used up even if the form did nothing with it, which keeps it from the focused
    // control.
    return true;
}

// --- TForm ---------------------------------------------------------------------------------

TForm::TForm(TWinControl *parent) : TWinControl(parent) {
    // A form is a window of its own: its parent only owns it.
    if (parent_ != nullptr) {
        // Taken off the list, the form is neither placed nor deleted nor reached by Tab as a
        // child. It keeps parent_, from which the owner window is found.
        auto &siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    impl_->kind = TControlKind::Form;
    RegisterClasses();
    HWND owner = nullptr;
    if (parent_ != nullptr && parent_->Form() != nullptr)
        owner = parent_->Form()->handle_;
    // The return value is not needed: FormProc stores the handle at WM_NCCREATE from the last
    // argument. An owned form stays above its owner.
    CreateWindowExW(WS_EX_CONTROLPARENT, form_class, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                    GetModuleHandleW(nullptr), this);
    // The DPI depends on the monitor the window is on, so it is known only now. The font needs it
    // and comes after.
    impl_->dpi = WindowDpi(handle_);
    Impl::ApplyFont(this);
}

TForm::~TForm() {
    // Calls that have not run are dropped. They are destroyed when this body ends, after the lock
    // is released, because what they captured may do anything in its destructor, even post again.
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
    // A form that is already shown is only restored if minimised and brought to the front.
    // Position and active control are not applied again.
    if (IsWindowVisible(handle_)) {
        if (IsIconic(handle_))
            ShowWindow(handle_, SW_RESTORE);
        SetForegroundWindow(handle_);
        return;
    }
    Impl &d = *impl_;
    // From the first showing on, the design size is fixed and growth is measured against it. If
    // none was set, the present client area is taken back to 96 DPI: 600 pixels at 144 DPI become
    // 400.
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
            // Centred in the work area, without the taskbar: with 1920 pixels and a window of 800,
            // the left edge is 560 from the area's own.
            SetWindowPos(handle_, nullptr, work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    // Comes after ShowWindow, because Focusable refuses a control whose form is hidden. An unknown
    // name changes nothing.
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

// Before the first Show this also sets the size the anchors refer to. Later calls only resize the
// window, and the controls follow the difference as if the user had dragged the frame.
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
    // Read when the system next asks for the limits, so the present size does not change by this
    // alone.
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
    // Replaces an earlier order. Controls that are not named still get their turn, after these, in
    // MoveFocus.
    impl_->tab_order.assign(controls.begin(), controls.end());
    // The windows' order follows, for the accessibility tools that walk it.
    HWND after = HWND_TOP;
    for (TWinControl *control : impl_->tab_order) {
        if (control->handle_ == nullptr)
            continue;
        // Each window goes behind the one before it and the first to the top, which gives the same
        // sequence as the list.
        SetWindowPos(control->handle_, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control->handle_;
    }
}

void TForm::Post(std::function<void()> call) {
    {
        // Callers on other threads may come here, so the queue and the flag are changed together.
        // While a wake-up is on its way further calls are only queued, which keeps the message
        // queue from filling up.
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

// False lets Impl::KeyPressed go on, for Escape to a cancel button.
bool TForm::KeyPressed(formkit::Key) {
    return false;
}

// --- TButton, TBitBtn ----------------------------------------------------------------------

TButton::TButton(TWinControl *parent) : TWinControl(parent) {
    // Create decides on class and styles by this kind, so it has to be set first.
    impl_->kind = TControlKind::Button;
    Impl::Create(this);
}

// The common way for mouse, Return and a cancel button. A disabled button does nothing even when
// called from code, and an exception from the handler ends here.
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
    // A flag of its own is needed because black is the value 0 and a colour like any other.
    impl_->has_font_color = true;
    impl_->font_color = RGB(red, green, blue);
    InvalidateRect(handle_, nullptr, FALSE);
}

TBitBtn::TBitBtn(TWinControl *parent) : TButton(parent) {
    // In 96-DPI units. The picture is stretched to this size whatever its own is.
    impl_->glyph_width = 16;
    impl_->glyph_height = 16;
}

void TBitBtn::SetGlyph(const String &path) {
    Impl &d = *impl_;
    // The old picture goes first. If the path is unknown or the picture cannot be read, both
    // handles stay null and the button is drawn with its caption alone.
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
    Impl::Create(this);
}

bool TCheckBox::Checked() const {
    // The state lives in the native control, which toggles it by itself on a click; no copy is
    // kept here.
    return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    // Setting the state by message does not send the notification of a click.
    SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// --- TProgressBar --------------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl *parent)
    : TWinControl(parent), wait_(std::make_unique<TTimer>([this] {
          // Runs when a held-back step may be shown. A negative value means that none is due any
          // more.
          if (pacing_.Due() >= 0)
              ShowStep(pacing_.Due());
      })) {
    impl_->kind = TControlKind::ProgressBar;
    Impl::Create(this);
}

TProgressBar::~TProgressBar() = default;

int TProgressBar::Position() const {
    return impl_->step;
}

void TProgressBar::SetProgress(uint64_t done, uint64_t total) {
    // Not each report is shown: the pacing answers with a step to show now, a time to wait, or
    // neither, where negative values mean no.
    const formkit::ProgressPacing::Change change = pacing_.Progress(done, total, impl_->step);
    if (change.stop_wait)
        wait_->Stop();
    if (change.show >= 0)
        ShowStep(change.show);
    else if (change.wait >= 0 && !wait_->Active())
        wait_->Start(change.wait);
}

void TProgressBar::ShowStep(int step) {
    // The wait is stopped first, so a step held back earlier does not come after this one. The
    // step is stored before the repaint is asked for, since PaintProgress takes the percentage
    // from it.
    wait_->Stop();
    pacing_.Shown();
    impl_->step = step;
    SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(step), 0);
    // The whole bar is redrawn, as the percentage may change outside the strip the native control
    // would repaint.
    InvalidateRect(handle_, nullptr, FALSE);
    if (Visible())
        ShowTaskbarProgress(this, true, step, Steps);
}

// --- TMemo, TStrings -----------------------------------------------------------------------

namespace {

using Pending = formkit::PendingMemos<TMemo>;

} // namespace

TMemo::TMemo(TWinControl *parent) : TWinControl(parent), Lines(&lines_), lines_(*this) {
    impl_->kind = TControlKind::Memo;
    Impl::Create(this);
}

TMemo::~TMemo() {
    // Lines not yet shown count towards the total that SliceOver compares. They have to be taken
    // out, together with the memo, before it is gone.
    Pending::List().Removed(this, lines_.lines_.size() - lines_.shown_);
}

void TMemo::SetText(const String &text) {
    // Lines still waiting are dropped, as the new text replaces them too.
    Pending::List().Removed(this, lines_.lines_.size() - lines_.shown_);
    // An empty text means no lines at all, whereas SplitLines would give one empty line.
    // Afterwards all lines count as shown, since the control gets the full text directly.
    lines_.lines_ = text.empty() ? TStringDynArray() : SplitLines(text);
    lines_.shown_ = lines_.lines_.size();
    SetWindowTextW(handle_, Crlf(text).c_str());
    groups_.Clear();
    groups_.Added(lines_.lines_.size()); // one group
    groups_.EndGroup(false);
    // The line about dropped lines went with the old text, so the next Trim has to insert it anew.
    notice_ = false;
}

void TMemo::SetMaxLines(int lines) {
    max_lines_ = std::max(lines, 0);
    // Trim works out positions from the stored lines, so the control has to hold the same lines
    // before.
    Flush();
    Trim();
}

// Removes the ranges that groups_ gives up, from the control and from the stored lines alike, and
// puts a notice on the first line. Nothing may be waiting for Flush when it runs.
void TMemo::Trim() {
    const std::vector<formkit::LineGroups::Range> ranges =
        groups_.Trim(static_cast<std::size_t>(max_lines_));
    if (ranges.empty())
        return;
    std::vector<String> &lines = lines_.lines_;
    // The notice is a stored line but not known to groups_, so its ranges are shifted by one once
    // it is there.
    const std::size_t offset = notice_ ? 1 : 0;
    // Where each line starts in the control's text (lines end with CR LF but the last).
    std::vector<DWORD> starts(lines.size() + 1, 0);
    // Counted in UTF-16 units, as the edit control does, plus 2 for CR LF. The lines "ab" and "c"
    // start at 0 and 4, and the end entry is 7, two beyond the real text of 5, as the last line
    // has no break.
    for (std::size_t i = 0; i < lines.size(); ++i)
        starts[i + 1] = starts[i] + static_cast<DWORD>(ToWide(lines[i]).size()) + 2;
    HWND window = handle_;
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_ALL;
    // Taken before anything is removed. A control without scroll information shows everything and
    // counts as being at the end.
    const bool at_end = !GetScrollInfo(window, SB_VERT, &scroll) ||
                        scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    // Working from the back keeps the positions and indexes of the ranges before valid, although
    // starts is not worked out again.
    for (const formkit::LineGroups::Range &range : ranges) { // the last first
        const std::size_t first = offset + range.first, after = first + range.second;
        DWORD start = starts[first], end = starts[after];
        if (after == lines.size()) { // up to the end, with the line break before
            // Removing "c" from "ab", "c" has the range 4 to 7. It becomes 2 to 5, so the break
            // after "ab" goes along and no empty line is left.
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
    // A notice already there is overwritten in place with the new count. Otherwise it is inserted
    // as a line of its own, with a break only if lines follow.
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
    // The control and the stored lines agree again, so the next Flush adds only what comes later.
    lines_.shown_ = lines.size();
    const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
    // Puts the caret at the end, where Flush takes it as following the log.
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
    // Create copies the text of the old window, so lines still waiting have to be in it by then.
    Flush();            // the text moves to the new control
    Impl::Create(this); // the edit control takes its scroll bars when made
}

void TMemo::PaintSoon() {
    // In a slice of posted calls its end shows the lines, painted before the next slice: a
    // replacement of its own here would cost as much as the slice's (under wine 15 ms or more,
    // whatever the lines), for every report or two.
    if (slice_start != 0)
        return;
    // At most one painting per interval, counted from the end of the last. UpdateWindow paints at
    // once, without waiting for the message loop, so progress is visible during long work.
    if (GetTickCount64() - impl_->last_paint >= static_cast<ULONGLONG>(PaintInterval)) {
        Flush();
        UpdateWindow(handle_);
    }
}

// Writes the waiting lines, those from shown_ on, as one piece at the end of the text. Selection
// and view stay as they were unless they were at the end.
void TMemo::Flush() {
    std::vector<String> &lines = lines_.lines_;
    const std::size_t shown = lines_.shown_;
    if (shown == lines.size())
        return;
    // The counters are brought up to date before messages are sent to the window, so a call of
    // Flush during these finds nothing left to write twice.
    Pending::List().Removed(this, lines.size() - shown);
    lines_.shown_ = lines.size();
    HWND window = handle_;
    // The text in the control has no break at its end, so the new piece starts with one unless it
    // is the first. After "a", the lines "b" and "c" are added as "\r\nb\r\nc".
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
    // The last visible position reaches beyond the maximum exactly when the bottom is in view.
    const bool at_end = !GetScrollInfo(window, SB_VERT, &scroll) ||
                        scroll.nPos + static_cast<int>(scroll.nPage) > scroll.nMax;
    DWORD start = 0, end = 0;
    SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // Where the new piece goes. With both ends of the selection here, the user has not selected or
    // clicked anywhere else, and the caret may move along.
    const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
    const LRESULT first_line = SendMessageW(window, EM_GETFIRSTVISIBLELINE, 0, 0);
    const bool caret_at_end = start == length && end == length;
    if (!at_end)
        SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    // EM_REPLACESEL writes at the selection, so it is set to the end for the moment and put back
    // below if it was elsewhere.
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
    // Comes last, as it needs the control to hold the same lines as the list.
    Trim();
}

// Stores the lines without touching the control. A text with breaks becomes several lines, an
// empty one becomes one empty line.
void TStrings::Add(const String &line) {
    // Asked before the new lines are added. Only the first waiting line posts a message, and the
    // ones after it are shown by the same Flush.
    const bool first_pending = shown_ == lines_.size();
    const std::size_t before = lines_.size();
    for (String &part : SplitLines(line))
        lines_.push_back(std::move(part));
    // The lines are counted twice: for the memos' common total of waiting lines, and for the group
    // from which Trim later picks.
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

// --- TTimer --------------------------------------------------------------------------------

namespace {

// Points into a TTimer. An entry is therefore valid only while that timer exists and runs, which
// Stop, called by the destructor too, ensures by removing it.
struct TimerTarget {
    uintptr_t *id;
    std::function<void()> *call;
};

// Needed because the system's callback gets only an id. There is no lock, so timers have to be
// used on one thread.
std::map<UINT_PTR, TimerTarget> &Timers() {
    static std::map<UINT_PTR, TimerTarget> timers;
    return timers;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The system's timer repeats, while a TTimer fires once for each Start.
    KillTimer(nullptr, id);
    const auto found = Timers().find(id);
    // A message may still be on its way after the timer was stopped. Its id is no longer listed
    // and it is ignored.
    if (found == Timers().end())
        return;
    const TimerTarget target = found->second;
    // The entry and the id are cleared before the call, so the call can start the same timer again
    // without losing the new entry afterwards.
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

TTimer::TTimer(std::function<void()> on_timer) : on_timer_(std::move(on_timer)) {}

TTimer::~TTimer() {
    Stop();
}

void TTimer::Start(int milliseconds) {
    // A running timer is replaced, so the time counts anew from here.
    Stop();
    // Without a window the system chooses the id. Negative times count as 0, which the system
    // raises to its own minimum.
    id_ = SetTimer(nullptr, 0, static_cast<UINT>(std::max(milliseconds, 0)), OnTimer);
    // If no timer could be made, id_ stays 0, which means stopped, and the call does not come.
    if (id_ != 0)
        Timers()[id_] = {&id_, &on_timer_};
}

void TTimer::Stop() {
    if (id_ == 0)
        return;
    KillTimer(nullptr, id_);
    Timers().erase(id_);
    id_ = 0;
}
