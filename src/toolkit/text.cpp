/*
 * Builds and draws reusable Text objects. draw() and measure() both refresh the cached width from
 * the canvas's text_width(), so content_width() reflects whichever of them ran last.
 */
#include "toolkit/text.h"

#include <utility>

namespace tarvella::toolkit {

Text::Text(std::string text_, double x_, double y_, Color color_, double font_size, bool bold,
           AnchorX anchor_x_, AnchorY anchor_y_)
    : text(std::move(text_)),
      x(x_),
      y(y_),
      color(color_),
      font{font_size, bold},
      anchor_x(anchor_x_),
      anchor_y(anchor_y_) {}

void Text::draw(Canvas& canvas) const {
    // Measured before the empty check, so emptying the text resets the cached width to 0 rather
    // than keeping the old one.
    content_width_ = canvas.text_width(text, font);
    if (text.empty())
        return;
    canvas.text(text, Point{x, y}, font, color, anchor_x, anchor_y);
}

double Text::measure(const Canvas& canvas) {
    content_width_ = canvas.text_width(text, font);
    return content_width_;
}

}  // namespace tarvella::toolkit
