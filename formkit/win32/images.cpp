// The buttons' pictures: their pixels compiled into the program (formgen.py reads the XPM files
// when the program is built), made into bitmaps.
#include "formkit/win32/win32.h"

namespace formkit {

// A 32-bit premultiplied DIB section of a picture; greyed and lighter for a disabled button.
HBITMAP MakeBitmap(const TResource &picture, bool grey) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    auto *out = static_cast<uint32_t *>(bits);
    const std::size_t count =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t pixel = picture.pixels[i];
        if (grey) {
            const uint32_t a = pixel >> 24, r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF,
                           b = pixel & 0xFF;
            // Luminance, halfway to a light grey (all premultiplied by the alpha).
            const uint32_t l = (r * 30 + g * 59 + b * 11) / 100;
            const uint32_t v = (l + a * 0xC0 / 0xFF) / 2;
            pixel = (a << 24) | (v << 16) | (v << 8) | v;
        }
        out[i] = pixel;
    }
    return bitmap;
}

} // namespace formkit
