#include "formkit/common/colors.h"

#include <algorithm>
#include <cmath>

namespace formkit {

namespace {

// WCAG 2 relative luminance of a colour (0 black to 1 white), and the contrast ratio of two
// luminances (1 to 21).
double RelativeLuminance(Rgb color) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double ContrastRatio(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

Rgb ReadableTextColor(Rgb color, const std::vector<Rgb> &faces) {
    std::vector<double> luminances;
    for (const Rgb face : faces)
        luminances.push_back(RelativeLuminance(face));
    // A face is dark when white text on it has more contrast than black text.
    const auto dark = [](double face) { return ContrastRatio(face, 1) > ContrastRatio(face, 0); };
    if (std::none_of(luminances.begin(), luminances.end(), dark))
        return color;
    const auto mix = [](int channel, int step) { return channel + ((255 - channel) * step) / 100; };
    Rgb nearest = color;
    double nearest_contrast = 0;
    for (int step = 0; step < 100; ++step) {
        const Rgb tint{mix(color.red, step), mix(color.green, step), mix(color.blue, step)};
        const double luminance = RelativeLuminance(tint);
        double contrast = 21;
        for (const double face : luminances)
            contrast = std::min(contrast, ContrastRatio(luminance, face));
        if (contrast >= 4.5)
            return tint;
        if (contrast > nearest_contrast) {
            nearest = tint;
            nearest_contrast = contrast;
        }
    }
    return nearest;
}

} // namespace formkit
