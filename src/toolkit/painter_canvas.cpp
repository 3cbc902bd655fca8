#include "toolkit/painter_canvas.h"

#include <algorithm>

#include "toolkit/font_cache.h"
#include "toolkit/image_texture.h"
#include "toolkit/text.h"

namespace tarvella::toolkit {

namespace {

QColor to_qcolor(Color color) {
    return QColor(color.r, color.g, color.b, color.a);
}

}  // namespace

PainterCanvas::PainterCanvas(QPainter& painter, int width, int height)
    : painter_(painter), width_(width), height_(height) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QRectF PainterCanvas::to_qt(const Rect& rect) const {
    const double left = std::min(rect.left, rect.right);
    const double right = std::max(rect.left, rect.right);
    const double bottom = std::min(rect.bottom, rect.top);
    const double top = std::max(rect.bottom, rect.top);
    return QRectF(left, height_ - top, right - left, top - bottom);
}

void PainterCanvas::set_stroke(Color color, double line_width, Qt::PenCapStyle cap,
                               Qt::PenJoinStyle join) {
    QPen pen(to_qcolor(color));
    pen.setWidthF(line_width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
}

void PainterCanvas::set_fill(Color color) {
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(to_qcolor(color));
}

void PainterCanvas::clear(Color color) {
    painter_.save();
    painter_.setClipping(false);
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.fillRect(QRectF(0, 0, width_, height_), to_qcolor(color));
    painter_.restore();
}

void PainterCanvas::line(Point a, Point b, Color color, double line_width) {
    if (line_width <= 0 || color.a == 0)
        return;
    set_stroke(color, line_width, Qt::FlatCap, Qt::MiterJoin);
    painter_.drawLine(to_qt(a), to_qt(b));
}

void PainterCanvas::polyline(const std::vector<Point>& points, Color color, double line_width) {
    if (points.size() < 2 || line_width <= 0 || color.a == 0)
        return;
    scratch_.clear();
    scratch_.reserve(points.size());
    for (const auto& p : points)
        scratch_.push_back(to_qt(p));
    set_stroke(color, line_width, Qt::FlatCap, Qt::RoundJoin);
    painter_.drawPolyline(scratch_.data(), static_cast<int>(scratch_.size()));
}

void PainterCanvas::filled_rect(const Rect& rect, Color color) {
    if (color.a == 0)
        return;
    painter_.fillRect(to_qt(rect), to_qcolor(color));
}

void PainterCanvas::outlined_rect(const Rect& rect, Color color, double line_width) {
    if (line_width <= 0 || color.a == 0)
        return;
    set_stroke(color, line_width, Qt::SquareCap, Qt::MiterJoin);
    painter_.drawRect(to_qt(rect));
}

void PainterCanvas::filled_circle(Point center, double radius, Color color) {
    if (radius <= 0 || color.a == 0)
        return;
    set_fill(color);
    painter_.drawEllipse(to_qt(center), radius, radius);
}

void PainterCanvas::outlined_circle(Point center, double radius, Color color, double line_width) {
    if (radius <= 0 || line_width <= 0 || color.a == 0)
        return;
    set_stroke(color, line_width, Qt::FlatCap, Qt::RoundJoin);
    painter_.drawEllipse(to_qt(center), radius, radius);
}

void PainterCanvas::texture(const Texture& texture, const Rect& rect, double opacity,
                            double rotation_degrees) {
    // Every texture comes from this toolkit's loaders; anything else is skipped.
    const auto* image_texture = dynamic_cast<const ImageTexture*>(&texture);
    if (image_texture == nullptr || opacity <= 0)
        return;
    const QRectF target = to_qt(rect);
    if (target.isEmpty())
        return;
    painter_.save();
    painter_.setOpacity(std::min(opacity, 1.0));
    if (rotation_degrees != 0.0) {
        // Qt turns clockwise on screen for positive angles (its y points down).
        painter_.translate(target.center());
        painter_.rotate(-rotation_degrees);
        painter_.drawImage(
            QRectF(-target.width() / 2, -target.height() / 2, target.width(), target.height()),
            image_texture->image());
    } else {
        painter_.drawImage(target, image_texture->image());
    }
    painter_.restore();
}

void PainterCanvas::text(std::string_view text, Point anchor, Font font, Color color,
                         AnchorX anchor_x, AnchorY anchor_y) {
    if (text.empty() || color.a == 0)
        return;
    const auto& entry = detail::font_entry(font);
    const Rect box = text_box(text, anchor, font, anchor_x, anchor_y);
    const double baseline = box.bottom + entry.descent;
    painter_.setFont(entry.font);
    painter_.setPen(to_qcolor(color));
    painter_.drawText(QPointF(box.left, height_ - baseline), detail::to_qstring(text));
}

double PainterCanvas::text_width(std::string_view text, Font font) const {
    return measure_text_width(text, font);
}

void PainterCanvas::set_clip(const Rect& rect) {
    clip_ = rect;
    painter_.setClipRect(to_qt(rect), Qt::ReplaceClip);
}

void PainterCanvas::reset_clip() {
    clip_.reset();
    painter_.setClipping(false);
}

}  // namespace tarvella::toolkit
