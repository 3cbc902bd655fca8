/*
 * One byte per red, green, blue and alpha channel, plus named constants; the constructor takes
 * ints so literals can be written plainly.
 */
#pragma once
// RGBA colours (0-255 per channel) and the named colours the program uses.

#include <cstdint>

namespace tarvella::toolkit {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr Color() = default;
    // Casts to uint8_t without clamping, so out-of-range values wrap: 256 becomes 0 and 300
    // becomes 44.
    constexpr Color(int r_, int g_, int b_, int a_ = 255)
        : r(static_cast<std::uint8_t>(r_)),
          g(static_cast<std::uint8_t>(g_)),
          b(static_cast<std::uint8_t>(b_)),
          a(static_cast<std::uint8_t>(a_)) {}
    // Keeps r, g and b and replaces alpha: colors::WHITE.with_alpha(128) gives {255, 255, 255,
    // 128}.
    constexpr Color with_alpha(int alpha) const { return Color(r, g, b, alpha); }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color WHITE{255, 255, 255};
inline constexpr Color BLACK{0, 0, 0};
inline constexpr Color GRAY{128, 128, 128};
inline constexpr Color LIGHT_GRAY{211, 211, 211};
inline constexpr Color DIM_GRAY{105, 105, 105};
inline constexpr Color DARK_GRAY{169, 169, 169};
inline constexpr Color YELLOW{255, 255, 0};
inline constexpr Color ORANGE{255, 165, 0};
inline constexpr Color RED{255, 0, 0};
inline constexpr Color BROWN{165, 42, 42};
inline constexpr Color GREEN{0, 255, 0};
inline constexpr Color CYAN{0, 255, 255};
inline constexpr Color ANTI_FLASH_WHITE{242, 243, 244};
}  // namespace colors

}  // namespace tarvella::toolkit
