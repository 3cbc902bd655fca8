#pragma once
// Canvas over a QPainter (includes Qt; used by the hosts and by tests, never by
// drawing code, which sees only Canvas).
//
// The painter is borrowed: it must be active on a device of width × height
// logical pixels for the whole life of this canvas. The constructor turns on
// antialiasing. Canvas y grows upward; Qt's grows downward, so every y is
// flipped as height − y. Thread: the GUI thread only.
//
// Drawing rules:
// - line(): flat caps; polyline(): flat caps, round joins (no gaps at corners).
//   Long wide polylines go through a process-wide image cache (see
//   set_stroke_cache_enabled()).
// - Outlines (rects, circles) are centred on the shape's edge.
// - Every blend stays in the calling thread: large translucent fills and
//   image blits are issued so that Qt does not hand them to its thread pool
//   (same pixels; see painter_canvas.cpp).
// - texture(): stretched into the rect, smooth scaling, opacity 0..1, turned
//   counter-clockwise (as seen on screen) about the rect centre.
// - text(): fonts and metrics from text.h; anchors as text_box().
// - clear(): fills the whole surface, ignoring the clip rectangle.
// - opaque_layer(): drawn once into an image of the surface's size, format and
//   pixel ratio, then copied (MAX_LAYERS images kept process-wide). Long wide
//   polylines inside a layer are drawn through a stroke image as elsewhere
//   (same pixels) but not kept: the layer holds them.
// - cached_picture(): drawn once into a transparent image on whole device
//   pixels (so every edge keeps its place within a pixel), then blended: the
//   same pixels as drawing it, give or take one level of rounding. Drawn
//   directly when the painter is scaled or the pixel ratio is not whole.

#include <QPainter>
#include <optional>

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

class PainterCanvas : public Canvas {
  public:
    PainterCanvas(QPainter& painter, int width, int height);

    int width() const override { return width_; }
    int height() const override { return height_; }

    void clear(Color color) override;
    void line(Point a, Point b, Color color, double line_width = 1) override;
    void polyline(const std::vector<Point>& points, Color color, double line_width = 1) override;
    void filled_rect(const Rect& rect, Color color) override;
    void outlined_rect(const Rect& rect, Color color, double line_width = 1) override;
    void filled_circle(Point center, double radius, Color color) override;
    void outlined_circle(Point center, double radius, Color color, double line_width = 1) override;
    void texture(const Texture& texture, const Rect& rect, double opacity = 1.0,
                 double rotation_degrees = 0.0) override;
    void text(std::string_view text, Point anchor, Font font, Color color,
              AnchorX anchor_x = AnchorX::Left, AnchorY anchor_y = AnchorY::Baseline) override;
    double text_width(std::string_view text, Font font) const override;
    void set_clip(const Rect& rect) override;
    void reset_clip() override;
    // Keeps the last few layers as surface-sized images (see Canvas).
    void opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) override;
    // Keeps the last MAX_PICTURES pictures, at most MAX_PICTURE_BYTES of
    // them (see Canvas).
    void cached_picture(std::uint64_t key, const Rect& area,
                        const std::function<void(Canvas&)>& draw) override;
    static constexpr std::size_t MAX_PICTURES = 64;
    static constexpr std::size_t MAX_PICTURE_BYTES = 48u << 20;

    // The clip rectangle in force, if any (canvas coordinates).
    const std::optional<Rect>& clip() const { return clip_; }

    // Long wide polylines (64+ points, over 1.5 pixels wide) are kept as
    // images between frames, shared by all painter canvases of the process;
    // on by default. Off draws every polyline directly (for comparisons).
    static void set_stroke_cache_enabled(bool enabled) { stroke_cache_flag() = enabled; }
    static bool stroke_cache_enabled() { return stroke_cache_flag(); }

  private:
    QPointF to_qt(Point p) const { return QPointF(p.x, height_ - p.y); }
    QRectF to_qt(const Rect& rect) const;
    void set_stroke(Color color, double line_width, Qt::PenCapStyle cap, Qt::PenJoinStyle join);
    void set_fill(Color color);
    void cached_polyline(const std::vector<Point>& points, Color color, double line_width);
    // drawImage at 1:1, kept in the drawing thread (see painter_canvas.cpp).
    void blit(QPoint origin, const QImage& image);
    static bool& stroke_cache_flag();

    QPainter& painter_;
    int width_;
    int height_;
    std::optional<Rect> clip_;
    std::vector<QPointF> scratch_;  // polyline points, reused between calls
    bool keep_strokes_ = true;      // false: stroke images are drawn through, not kept
};

}  // namespace tarvella::toolkit
