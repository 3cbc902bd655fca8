/*
 * Lets drawing code work in logical units over a target canvas in device pixels. Positions, rects
 * and fonts go through up(), and radii and line widths are multiplied by scale_. Sizes and text
 * widths come back divided by scale_. Layers and cached pictures wrap their inner canvas in
 * another ScaledCanvas with the same scale, so nested drawing keeps the same units.
 */
#include "toolkit/scaled_canvas.h"

#include <cmath>

namespace tarvella::toolkit {

int ScaledCanvas::width() const {
    // Rounded to the nearest integer: a 1366-pixel target at scale 1.5 reports 911.
    return static_cast<int>(std::lround(target_.width() / scale_));
}

int ScaledCanvas::height() const {
    return static_cast<int>(std::lround(target_.height() / scale_));
}

void ScaledCanvas::line(Point a, Point b, Color color, double line_width) {
    target_.line(up(a), up(b), color, line_width * scale_);
}

void ScaledCanvas::polyline(const std::vector<Point>& points, Color color, double line_width) {
    // At scale 1 the points go straight through; otherwise they are scaled into the reused
    // scratch_ buffer instead of a fresh vector per call.
    if (scale_ == 1.0) {
        target_.polyline(points, color, line_width);
        return;
    }
    scratch_.clear();
    scratch_.reserve(points.size());
    for (const Point& p : points)
        scratch_.push_back(up(p));
    target_.polyline(scratch_, color, line_width * scale_);
}

void ScaledCanvas::filled_rect(const Rect& rect, Color color) {
    target_.filled_rect(up(rect), color);
}

void ScaledCanvas::outlined_rect(const Rect& rect, Color color, double line_width) {
    target_.outlined_rect(up(rect), color, line_width * scale_);
}

void ScaledCanvas::filled_circle(Point center, double radius, Color color) {
    target_.filled_circle(up(center), radius * scale_, color);
}

void ScaledCanvas::outlined_circle(Point center, double radius, Color color, double line_width) {
    target_.outlined_circle(up(center), radius * scale_, color, line_width * scale_);
}

void ScaledCanvas::texture(const Texture& texture, const Rect& rect, double opacity,
                           double rotation_degrees) {
    // Opacity and rotation have no units, so only the target rect is scaled.
    target_.texture(texture, up(rect), opacity, rotation_degrees);
}

void ScaledCanvas::text(std::string_view text, Point anchor, Font font, Color color,
                        AnchorX anchor_x, AnchorY anchor_y) {
    target_.text(text, up(anchor), up(font), color, anchor_x, anchor_y);
}

double ScaledCanvas::text_width(std::string_view text, Font font) const {
    // Measured at the scaled font size, then divided back into logical units.
    return target_.text_width(text, up(font)) / scale_;
}

void ScaledCanvas::set_clip(const Rect& rect) {
    target_.set_clip(up(rect));
}

void ScaledCanvas::opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) {
    target_.opaque_layer(key, [&](Canvas& layer) {
        ScaledCanvas scaled(layer, scale_);
        draw(scaled);
    });
}

void ScaledCanvas::cached_picture(std::uint64_t key, const Rect& area,
                                  const std::function<void(Canvas&)>& draw) {
    target_.cached_picture(key, up(area), [&](Canvas& picture) {
        ScaledCanvas scaled(picture, scale_);
        draw(scaled);
    });
}

}  // namespace tarvella::toolkit
