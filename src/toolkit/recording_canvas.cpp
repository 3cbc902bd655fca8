/*
 * Records each Canvas call as a DrawCall in calls_ and, when an inner canvas is attached, forwards
 * the same call after recording it. Every drawing method goes through add(), which stamps each
 * call with the clip in force from clip_, so set_clip and reset_clip change what later calls
 * carry. The query methods filter calls_ into new vectors and leave the record unchanged.
 */
#include "toolkit/recording_canvas.h"

#include "toolkit/text.h"

namespace tarvella::toolkit {

bool DrawCall::is_shape() const {
    // Clear, Texture, Text and the two clip kinds are not shapes, so shapes_of_color never returns
    // them.
    switch (kind) {
        case Kind::Line:
        case Kind::Polyline:
        case Kind::FilledRect:
        case Kind::OutlinedRect:
        case Kind::FilledCircle:
        case Kind::OutlinedCircle:
            return true;
        default:
            return false;
    }
}

RecordingCanvas::RecordingCanvas(int width, int height) : width_(width), height_(height) {}

RecordingCanvas::RecordingCanvas(Canvas& inner)
    : inner_(&inner), width_(inner.width()), height_(inner.height()) {}

int RecordingCanvas::width() const {
    // While an inner canvas is attached its live size wins; width_ and height_ hold only the size
    // seen at construction.
    return inner_ ? inner_->width() : width_;
}
int RecordingCanvas::height() const {
    return inner_ ? inner_->height() : height_;
}

void RecordingCanvas::set_size(int width, int height) {
    // With an inner canvas attached this changes only the stored size, which width() and height()
    // ignore until detach().
    width_ = width;
    height_ = height;
}

void RecordingCanvas::detach() {
    if (inner_ == nullptr)
        return;
    // The inner size is copied before the pointer is cleared, so a detached canvas keeps reporting
    // the last forwarded size.
    width_ = inner_->width();
    height_ = inner_->height();
    inner_ = nullptr;
}

DrawCall& RecordingCanvas::add(DrawCall::Kind kind, Color color) {
    // The reference points into calls_ and stays valid only until the next emplace_back may
    // reallocate; each caller finishes filling it before recording anything else.
    DrawCall& call = calls_.emplace_back();
    call.kind = kind;
    call.color = color;
    call.clip = clip_;
    return call;
}

void RecordingCanvas::clear(Color color) {
    add(DrawCall::Kind::Clear, color);
    if (inner_)
        inner_->clear(color);
}

void RecordingCanvas::line(Point a, Point b, Color color, double line_width) {
    auto& call = add(DrawCall::Kind::Line, color);
    call.points = {a, b};
    call.line_width = line_width;
    if (inner_)
        inner_->line(a, b, color, line_width);
}

void RecordingCanvas::polyline(const std::vector<Point>& points, Color color, double line_width) {
    auto& call = add(DrawCall::Kind::Polyline, color);
    call.points = points;
    call.line_width = line_width;
    if (inner_)
        inner_->polyline(points, color, line_width);
}

void RecordingCanvas::filled_rect(const Rect& rect, Color color) {
    add(DrawCall::Kind::FilledRect, color).rect = rect;
    if (inner_)
        inner_->filled_rect(rect, color);
}

void RecordingCanvas::outlined_rect(const Rect& rect, Color color, double line_width) {
    auto& call = add(DrawCall::Kind::OutlinedRect, color);
    call.rect = rect;
    call.line_width = line_width;
    if (inner_)
        inner_->outlined_rect(rect, color, line_width);
}

void RecordingCanvas::filled_circle(Point center, double radius, Color color) {
    auto& call = add(DrawCall::Kind::FilledCircle, color);
    call.points = {center};
    call.radius = radius;
    // The rect holds the circle's bounding box: centre (10, 20) with radius 5 gives Rect{5, 15,
    // 15, 25}.
    call.rect = Rect{center.x - radius, center.y - radius, center.x + radius, center.y + radius};
    if (inner_)
        inner_->filled_circle(center, radius, color);
}

void RecordingCanvas::outlined_circle(Point center, double radius, Color color, double line_width) {
    auto& call = add(DrawCall::Kind::OutlinedCircle, color);
    call.points = {center};
    call.radius = radius;
    call.line_width = line_width;
    call.rect = Rect{center.x - radius, center.y - radius, center.x + radius, center.y + radius};
    if (inner_)
        inner_->outlined_circle(center, radius, color, line_width);
}

void RecordingCanvas::texture(const Texture& texture, const Rect& rect, double opacity,
                              double rotation_degrees) {
    // Textures record the default Color, so texts_of_color and shapes_of_color never match them.
    auto& call = add(DrawCall::Kind::Texture);
    call.rect = rect;
    call.texture = &texture;
    call.opacity = opacity;
    call.rotation_degrees = rotation_degrees;
    if (inner_)
        inner_->texture(texture, rect, opacity, rotation_degrees);
}

void RecordingCanvas::text(std::string_view text, Point anchor, Font font, Color color,
                           AnchorX anchor_x, AnchorY anchor_y) {
    auto& call = add(DrawCall::Kind::Text, color);
    call.points = {anchor};
    call.text = std::string(text);
    call.font = font;
    call.anchor_x = anchor_x;
    call.anchor_y = anchor_y;
    // The box comes from text_box and is computed here even when an inner canvas does the real
    // drawing.
    call.rect = text_box(text, anchor, font, anchor_x, anchor_y);
    if (inner_)
        inner_->text(text, anchor, font, color, anchor_x, anchor_y);
}

double RecordingCanvas::text_width(std::string_view text, Font font) const {
    // Measures with the inner canvas when one is attached, else with measure_text_width.
    return inner_ ? inner_->text_width(text, font) : measure_text_width(text, font);
}

void RecordingCanvas::set_clip(const Rect& rect) {
    // clip_ is updated before add(), so the SetClip call's own clip field already holds the new
    // rect.
    clip_ = rect;
    add(DrawCall::Kind::SetClip).rect = rect;
    if (inner_)
        inner_->set_clip(rect);
}

void RecordingCanvas::reset_clip() {
    // Cleared first, so the ResetClip call records no clip.
    clip_.reset();
    add(DrawCall::Kind::ResetClip);
    if (inner_)
        inner_->reset_clip();
}

namespace {

template <typename Pred>
std::vector<DrawCall> select(const std::vector<DrawCall>& calls, Pred pred) {
    std::vector<DrawCall> out;
    for (const auto& call : calls) {
        if (pred(call))
            out.push_back(call);
    }
    return out;
}

}  // namespace

std::vector<DrawCall> RecordingCanvas::of_kind(DrawCall::Kind kind) const {
    return select(calls_, [&](const DrawCall& c) { return c.kind == kind; });
}

std::vector<DrawCall> RecordingCanvas::texts() const {
    return of_kind(DrawCall::Kind::Text);
}

std::vector<std::string> RecordingCanvas::text_strings() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) {
        if (call.kind == DrawCall::Kind::Text)
            out.push_back(call.text);
    }
    return out;
}

std::optional<DrawCall> RecordingCanvas::find_text(std::string_view text) const {
    for (const auto& call : calls_) {
        if (call.kind == DrawCall::Kind::Text && call.text == text)
            return call;
    }
    return std::nullopt;
}

std::vector<DrawCall> RecordingCanvas::texts_containing(std::string_view part) const {
    // An empty part is found in every string, so it returns every text call.
    return select(calls_, [&](const DrawCall& c) {
        return c.kind == DrawCall::Kind::Text && c.text.find(part) != std::string::npos;
    });
}

std::vector<DrawCall> RecordingCanvas::shapes_of_color(Color color) const {
    return select(calls_, [&](const DrawCall& c) { return c.is_shape() && c.color == color; });
}

std::vector<DrawCall> RecordingCanvas::texts_of_color(Color color) const {
    return select(calls_, [&](const DrawCall& c) {
        return c.kind == DrawCall::Kind::Text && c.color == color;
    });
}

std::vector<DrawCall> RecordingCanvas::textures() const {
    return of_kind(DrawCall::Kind::Texture);
}

std::vector<DrawCall> RecordingCanvas::textures_of(const Texture* texture) const {
    // Matches by pointer identity only, without dereferencing the recorded pointer.
    return select(calls_, [&](const DrawCall& c) {
        return c.kind == DrawCall::Kind::Texture && c.texture == texture;
    });
}

}  // namespace tarvella::toolkit
