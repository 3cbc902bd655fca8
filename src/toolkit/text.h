#pragma once
// A reusable text object: content, position, font, colour and anchors kept
// between frames; only what changes is replaced.
//
// Also the toolkit's text metrics, shared by every canvas so that layout
// measured in a test matches the screen. Fonts: one family (FONT_FAMILY) for
// all text; a Font's size is in points at 96 dots per inch, so the glyphs are
// font_pixel_size() = round(size × 4 / 3) pixels tall (12 pt → 16 px).
//
// Thread: the GUI thread only; a QGuiApplication must exist before any text is
// measured or drawn (fonts are built on first use and cached for the process).

#include <string>
#include <string_view>

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

// A compact sans-serif: panel layouts are sized for Arial-like widths, which a
// wider face such as DejaVu Sans overflows. Qt falls back to another sans-serif
// when it is not installed.
inline constexpr const char* FONT_FAMILY = "Liberation Sans";

// Pixel size of the glyphs for `font` (at least 1).
int font_pixel_size(Font font);

// Width in pixels that `text` (UTF-8) takes in `font`; 0 for an empty text.
double measure_text_width(std::string_view text, Font font);

// `font`, a point smaller at a time (down to `smallest` points at the least),
// until `text` fits in `room` pixels.
Font font_to_fit(std::string_view text, Font font, double room, double smallest);

struct FontMetrics {
    double ascent = 0;   // pixels from the baseline up to the top of the tallest glyphs
    double descent = 0;  // pixels from the baseline down to the lowest glyphs (positive)
};
FontMetrics font_metrics(Font font);

// The box (pixels, y up) a text occupies when placed at `anchor`: left/right by
// its measured width, bottom/top by the font's descent/ascent around the
// baseline. Anchor y Top puts the box top at anchor.y, Bottom the box bottom,
// Center the middle of the box, Baseline the baseline.
Rect text_box(std::string_view text, Point anchor, Font font, AnchorX anchor_x, AnchorY anchor_y);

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

    // Draws the text at (x, y) by its anchors; an empty text draws nothing.
    void draw(Canvas& canvas) const;
    // Width of the current text in pixels, as measured at the last draw or
    // measure(); 0 before either.
    double content_width() const { return content_width_; }
    double measure(const Canvas& canvas);

  private:
    mutable double content_width_ = 0;
};

}  // namespace tarvella::toolkit
