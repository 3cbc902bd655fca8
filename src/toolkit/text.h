#pragma once
// A reusable text object: content, position, font, colour and anchors kept
// between frames; only what changes is replaced.

#include <string>

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

class Text {
public:
    Text() = default;
    Text(std::string text, double x, double y, Color color, double font_size, bool bold = false,
         AnchorX anchor_x = AnchorX::Left, AnchorY anchor_y = AnchorY::Baseline);

    std::string text;
    double x = 0;
    double y = 0;
    Color color = colors::WHITE;
    Font font{};
    AnchorX anchor_x = AnchorX::Left;
    AnchorY anchor_y = AnchorY::Baseline;

    void draw(Canvas& canvas) const;
    // Width of the current text in pixels, as measured at the last draw or
    // measure(); 0 before either.
    double content_width() const { return content_width_; }
    double measure(const Canvas& canvas);

private:
    mutable double content_width_ = 0;
};

}  // namespace tarvella::toolkit
