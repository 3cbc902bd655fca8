#pragma once
// Drawing surface in window pixels with the origin at the bottom-left and y
// growing upward. Implemented over QPainter (on screen or into a QImage) and by
// a recording canvas for tests; drawing code never sees Qt.
//
// Implementations: PainterCanvas (painter_canvas.h) on screen and offscreen,
// RecordingCanvas (recording_canvas.h) for tests. A canvas handed to on_draw
// is valid only during that call: keep Text objects and textures between
// frames, never the canvas. Colours are straight (not premultiplied) RGBA;
// line widths and radii are pixels; Font sizes are points (see text.h).
// Thread: the GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/color.h"
#include "toolkit/texture.h"

namespace tarvella::toolkit {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Axis-aligned rectangle by its edges (pixels, y up).
struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    double width() const { return right - left; }
    double height() const { return top - bottom; }
    bool contains(double x, double y) const {  // edges included
        return x >= left && x <= right && y >= bottom && y <= top;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class AnchorX { Left, Center, Right };
enum class AnchorY { Top, Center, Baseline, Bottom };

struct Font {
    double size = 12;  // points
    bool bold = false;
    friend bool operator==(const Font&, const Font&) = default;
};

class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void clear(Color color) = 0;
    virtual void line(Point a, Point b, Color color, double line_width = 1) = 0;
    virtual void polyline(const std::vector<Point>& points, Color color, double line_width = 1) = 0;
    virtual void filled_rect(const Rect& rect, Color color) = 0;
    virtual void outlined_rect(const Rect& rect, Color color, double line_width = 1) = 0;
    virtual void filled_circle(Point center, double radius, Color color) = 0;
    virtual void outlined_circle(Point center, double radius, Color color,
                                 double line_width = 1) = 0;
    // Draws the texture stretched into rect, with opacity 0..1 and a rotation
    // in degrees (counter-clockwise) about the rect's centre.
    virtual void texture(const Texture& texture, const Rect& rect, double opacity = 1.0,
                         double rotation_degrees = 0.0) = 0;
    // Text placed by its anchor point.
    virtual void text(std::string_view text, Point anchor, Font font, Color color,
                      AnchorX anchor_x = AnchorX::Left, AnchorY anchor_y = AnchorY::Baseline) = 0;
    // Width in pixels the text would take.
    virtual double text_width(std::string_view text, Font font) const = 0;

    // Clip rectangle for everything drawn until reset_clip().
    virtual void set_clip(const Rect& rect) = 0;
    virtual void reset_clip() = 0;

    // A layer that covers the whole surface with opaque paint and changes
    // rarely (a background with the track on it). `key` must change whenever
    // what `draw` draws would. Canvases that can keep pictures draw it once
    // per key and surface size and copy it afterwards; this one draws it.
    virtual void opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) {
        (void)key;
        draw(*this);
    }

    // A small translucent picture inside `area` (one row of a table) that
    // changes rarely. `key` must change whenever what `draw` draws would;
    // `draw` stays inside `area`. Canvases that can keep pictures draw it
    // once per key and area into a transparent image and blend that
    // afterwards; this one draws it.
    virtual void cached_picture(std::uint64_t key, const Rect& area,
                                const std::function<void(Canvas&)>& draw) {
        (void)key;
        (void)area;
        draw(*this);
    }
};

}  // namespace tarvella::toolkit
