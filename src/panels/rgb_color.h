#pragma once
// Driver and health colours come as Rgb records; panels draw toolkit colours.
// Contrast helpers keep a text readable whatever colour a team has: the
// contrast ratio is the usual one of relative luminances, (L1 + 0.05) /
// (L2 + 0.05), from 1 (none) to 21 (black on white).

#include <algorithm>
#include <cmath>

#include "records/race_record.h"
#include "toolkit/color.h"

namespace tarvella {

constexpr toolkit::Color to_color(const Rgb& rgb) {
    return {rgb.r, rgb.g, rgb.b};
}

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
inline double relative_luminance(toolkit::Color c) {
    const auto channel = [](int v) {
        const double s = std::clamp(v, 0, 255) / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

inline double contrast_ratio(toolkit::Color a, toolkit::Color b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black or white, whichever reads better on `background`.
inline toolkit::Color text_color_on(toolkit::Color background) {
    return contrast_ratio(toolkit::colors::BLACK, background) >=
                   contrast_ratio(toolkit::colors::WHITE, background)
               ? toolkit::colors::BLACK
               : toolkit::colors::WHITE;
}

// `color` mixed towards white (on a dark background) or black (on a light
// one) just enough to reach `min_ratio` against `background`.
inline toolkit::Color with_min_contrast(toolkit::Color color, toolkit::Color background,
                                        double min_ratio) {
    const toolkit::Color target = text_color_on(background);
    toolkit::Color out = color;
    for (int step = 1; step <= 20 && contrast_ratio(out, background) < min_ratio; ++step) {
        const double k = step / 20.0;
        const auto mix = [&](int from, int to) {
            return static_cast<int>(std::lround(from + (to - from) * k));
        };
        out = toolkit::Color(mix(color.r, target.r), mix(color.g, target.g), mix(color.b, target.b),
                             color.a);
    }
    return out;
}

}  // namespace tarvella
