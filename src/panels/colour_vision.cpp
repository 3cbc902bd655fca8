/*
 * Simulates colour-vision deficiencies on single sRGB colours and measures how far apart two
 * colours look. simulate_colour_vision linearises each channel, applies the 3×3 matrix chosen by
 * the vision type and converts back to sRGB. delta_e converts both colours to CIE L*a*b* and takes
 * their straight-line distance. Alpha plays no part in either calculation.
 */
#include "panels/colour_vision.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvella {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                 {0.114503, 0.786281, 0.099216},
                                 {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kTritanopia = {{{1.255528, -0.076749, -0.178779},
                                 {-0.078411, 0.930809, 0.147602},
                                 {0.004733, 0.691367, 0.303900}}};

double to_linear(int v) {
    // Input is clamped first, so 300 is treated as 255, giving 1.0.
    const double s = std::clamp(v, 0, 255) / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

int to_srgb(double linear) {
    // Matrix rows with negative weights can push a result below 0 or above 1. Clamping saturates
    // such results at 0 or 255.
    const double l = std::clamp(linear, 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

std::array<double, 3> lab(toolkit::Color c) {
    const double r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // The piecewise f is the standard CIELAB one: near-black values use a straight line instead of
    // the steep cube root.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

}  // namespace

toolkit::Color simulate_colour_vision(toolkit::Color color, ColourVision vision) {
    const Matrix* m = nullptr;
    switch (vision) {
        case ColourVision::Protanopia:
            m = &kProtanopia;
            break;
        case ColourVision::Deuteranopia:
            m = &kDeuteranopia;
            break;
        case ColourVision::Tritanopia:
            m = &kTritanopia;
            break;
        // Normal returns the colour untouched, skipping the round trip through linear values.
        case ColourVision::Normal:
            return color;
    }
    const std::array<double, 3> in = {to_linear(color.r), to_linear(color.g), to_linear(color.b)};
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = to_srgb((*m)[i][0] * in[0] + (*m)[i][1] * in[1] + (*m)[i][2] * in[2]);
    return {out[0], out[1], out[2], color.a};
}

double delta_e(toolkit::Color a, toolkit::Color b) {
    const auto la = lab(a), lb = lab(b);
    // Plain Euclidean distance between the two L*a*b* triples.
    return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}

}  // namespace tarvella
