// Text colours that stay readable: the arithmetic both sides of formkit share.
#pragma once

#include <vector>

namespace formkit {

struct Rgb {
    int red, green, blue; // 0 to 255
    bool operator==(const Rgb &) const = default;
};

// A text colour for the colours of a face: when they are all light the colour itself; otherwise
// the lightest needed tint of it (mixed with white, so its hue stays) that has a contrast of at
// least 4.5:1 with every one of them, or, when no tint has, the one that comes nearest.
Rgb ReadableTextColor(Rgb color, const std::vector<Rgb> &faces);

} // namespace formkit
