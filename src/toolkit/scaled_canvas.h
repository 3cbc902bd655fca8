#pragma once
// A canvas that draws onto another one `scale` times larger, from the
// bottom-left corner: the race window's HUD is laid out for a window of the
// target's size divided by the scale and drawn through this, so that on a
// large window its texts and panels grow with it. Points, sizes, line widths,
// radii and font sizes are multiplied; text_width() answers in this canvas's
// own pixels. Borrows the target for its whole life. Scale 1 passes every
// call through unchanged.

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

class ScaledCanvas : public Canvas {
  public:
    ScaledCanvas(Canvas& target, double scale) : target_(target), scale_(scale) {}

    double scale() const { return scale_; }
    int width() const override;
    int height() const override;

    void clear(Color color) override { target_.clear(color); }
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
    void reset_clip() override { target_.reset_clip(); }
    void opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) override;
    void cached_picture(std::uint64_t key, const Rect& area,
                        const std::function<void(Canvas&)>& draw) override;

  private:
    Point up(Point p) const { return {p.x * scale_, p.y * scale_}; }
    Rect up(const Rect& r) const {
        return {r.left * scale_, r.bottom * scale_, r.right * scale_, r.top * scale_};
    }
    Font up(Font f) const { return {f.size * scale_, f.bold}; }

    Canvas& target_;
    double scale_;
    std::vector<Point> scratch_;  // polyline points, reused between calls
};

}  // namespace tarvella::toolkit
