// The buttons' pictures: XPM files compiled into the program, made into bitmaps.
#include "formkit/win32/win32.h"

#include <charconv>
#include <map>

using namespace formkit;

namespace {

// The string literals of a C source, in order, comments skipped.
std::vector<std::string> StringLiterals(const unsigned char *data, std::size_t size) {
    std::vector<std::string> strings;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] == '/' && i + 1 < size && data[i + 1] == '*') {
            i += 2;
            while (i + 1 < size && !(data[i] == '*' && data[i + 1] == '/'))
                ++i;
            i += 2;
        } else if (data[i] == '/' && i + 1 < size && data[i + 1] == '/') {
            while (i < size && data[i] != '\n')
                ++i;
        } else if (data[i] == '"') {
            std::string text;
            for (++i; i < size && data[i] != '"'; ++i) {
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
        pixel = 0;
        return true;
    }
    if (!name.empty() && name[0] == '#') {
        const std::string hex = name.substr(1);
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
            std::from_chars(part.data(), part.data() + 2, value, 16);
            rgb = (rgb << 8) | value;
        }
        pixel = 0xFF000000u | rgb;
        return true;
    }
    static const std::map<std::string, uint32_t> names = {
        {"black", 0x000000},    {"white", 0xFFFFFF},     {"red", 0xFF0000},  {"green", 0x00FF00},
        {"blue", 0x0000FF},     {"yellow", 0xFFFF00},    {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF},
        {"gray", 0xBEBEBE},     {"grey", 0xBEBEBE},      {"navy", 0x000080}, {"maroon", 0xB03060},
        {"darkgray", 0xA9A9A9}, {"lightgray", 0xD3D3D3},
    };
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
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool Number(const std::string &word, int &value) {
    const char *end = word.data() + word.size();
    const auto [last, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && last == end;
}

} // namespace

bool formkit::ParseXpm(const unsigned char *data, std::size_t size, TImage &image) {
    const std::vector<std::string> strings = StringLiterals(data, size);
    if (strings.empty())
        return false;
    const std::vector<std::string> header = Words(strings[0]);
    int width = 0, height = 0, colors = 0, per_pixel = 0;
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
        for (const std::string &word : Words(line.substr(cpp))) {
            if (word == "c" || word == "g" || word == "g4" || word == "m" || word == "s") {
                key = word;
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
                if (!XpmColor(value->second, pixel))
                    return false;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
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
            const auto pixel = palette.find(row.substr(static_cast<std::size_t>(x) * cpp, cpp));
            if (pixel == palette.end())
                return false;
            image.pixels[static_cast<std::size_t>(y * width + x)] = pixel->second;
        }
    }
    return true;
}

// A 32-bit premultiplied DIB section of a picture; greyed and lighter for a disabled button.
HBITMAP formkit::MakeBitmap(const TImage &image, bool grey) {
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
            const uint32_t v = (l + a * 0xC0 / 0xFF) / 2;
            pixel = (a << 24) | (v << 16) | (v << 8) | v;
        }
        out[i] = pixel;
    }
    return bitmap;
}
