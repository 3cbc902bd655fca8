#pragma once
// A Canvas that records every call as a plain DrawCall, for tests that assert
// what is drawn where, in which colour and text. It can forward each call to
// an inner canvas (e.g. a PainterCanvas) so the same draw also makes pixels.
//
// text_width() uses the real font metrics (text.h), so layout computed while
// recording matches the screen; a QGuiApplication must exist (the QT test main
// makes one). Thread: the GUI thread only.
//
// Query helpers return copies, so results stay valid after more drawing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

struct DrawCall {
    enum class Kind {
        Clear,
        Line,
        Polyline,
        FilledRect,
        OutlinedRect,
        FilledCircle,
        OutlinedCircle,
        Texture,
        Text,
        SetClip,
        ResetClip,
    };
    Kind kind = Kind::Clear;
    // Line: {a, b}. Polyline: every point. Circles: {centre}. Text: {anchor}.
    std::vector<Point> points;
    // Rects, texture target and clip: the rect given. Text: the box it
    // occupies (text_box()).
    Rect rect{};
    Color color{};
    double line_width = 0;  // pixels; 0 for fills
    double radius = 0;      // circles
    std::string text;
    Font font{};
    AnchorX anchor_x = AnchorX::Left;
    AnchorY anchor_y = AnchorY::Baseline;
    // Texture calls. The pointer identifies the texture; it is not owned and
    // may dangle once the drawing code drops the texture.
    const Texture* texture = nullptr;
    double opacity = 1.0;
    double rotation_degrees = 0.0;
    // The clip rectangle in force when the call was made.
    std::optional<Rect> clip;

    bool is_shape() const;  // lines, polylines, rects and circles
    Point anchor() const { return points.empty() ? Point{} : points.front(); }
};

class RecordingCanvas : public Canvas {
  public:
    // Records only, on a surface of the given size (pixels).
    RecordingCanvas(int width, int height);
    // Records and forwards every call to `inner`, which must outlive this
    // canvas; the size is the inner canvas's.
    explicit RecordingCanvas(Canvas& inner);

    int width() const override;
    int height() const override;
    void set_size(int width, int height);  // recording-only canvases
    // Stops forwarding (the inner canvas is about to go); the size stays.
    void detach();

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

    // --- Recorded calls, in drawing order ---
    const std::vector<DrawCall>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    const std::optional<Rect>& clip() const { return clip_; }

    std::vector<DrawCall> of_kind(DrawCall::Kind kind) const;
    std::vector<DrawCall> texts() const;
    // Every text as drawn, in order.
    std::vector<std::string> text_strings() const;
    // First text call whose text equals `text` exactly.
    std::optional<DrawCall> find_text(std::string_view text) const;
    bool has_text(std::string_view text) const { return find_text(text).has_value(); }
    std::vector<DrawCall> texts_containing(std::string_view part) const;
    // Shapes (is_shape()) drawn in exactly this colour, alpha included.
    std::vector<DrawCall> shapes_of_color(Color color) const;
    std::vector<DrawCall> texts_of_color(Color color) const;
    std::vector<DrawCall> textures() const;
    std::vector<DrawCall> textures_of(const Texture* texture) const;

  private:
    DrawCall& add(DrawCall::Kind kind, Color color = {});

    Canvas* inner_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::optional<Rect> clip_;
    std::vector<DrawCall> calls_;
};

}  // namespace tarvella::toolkit
