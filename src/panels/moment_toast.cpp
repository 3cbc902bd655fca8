/*
 * Holds a text and how long it has been shown. on_update ages it only while there is text, opacity
 * maps that age to full strength and then a linear fade, and draw scales the alpha of the box,
 * border and text by that opacity.
 */
#include "panels/moment_toast.h"

#include <algorithm>
#include <cmath>

namespace tarvella {

namespace {

constexpr double kPaddingX = 14;  // pixels around the text
constexpr double kHeight = 34;    // pixels

int scaled(int alpha, double opacity) {
    // Rounded to the nearest value, so alpha 220 at opacity 0.5 becomes 110.
    return static_cast<int>(std::lround(alpha * opacity));
}

}  // namespace

void MomentToast::show(std::string text) {
    text_ = std::move(text);
    age_ = 0;
}

void MomentToast::on_update(double delta_time) {
    if (!text_.empty())
        age_ += std::max(0.0, delta_time);
}

double MomentToast::opacity() const {
    if (!visible())
        return 0;
    // For example, age 1.75 gives 1 - 0.25 / 0.5 = 0.5.
    return age_ <= SHOWN ? 1.0 : 1.0 - (age_ - SHOWN) / FADE;
}

void MomentToast::draw(toolkit::Canvas& canvas, double centre_x, double top) const {
    if (!visible())
        return;
    const double o = opacity();
    // The box is the text's width plus 14 pixels on each side, and 34 pixels tall hanging down
    // from top.
    const double half = canvas.text_width(text_, FONT) / 2 + kPaddingX;
    const toolkit::Rect box{centre_x - half, top - kHeight, centre_x + half, top};
    canvas.filled_rect(box, toolkit::Color(15, 15, 15, scaled(220, o)));
    canvas.outlined_rect(box, toolkit::Color(255, 255, 255, scaled(140, o)), 1);
    canvas.text(text_, {centre_x, top - kHeight / 2}, FONT,
                toolkit::Color(255, 255, 255, scaled(255, o)), toolkit::AnchorX::Center,
                toolkit::AnchorY::Center);
}

}  // namespace tarvella
