#include "toolkit/painter_canvas.h"

#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "toolkit/font_cache.h"
#include "toolkit/image_texture.h"
#include "toolkit/text.h"

namespace tarvella::toolkit {

namespace {

QColor to_qcolor(Color color) {
    return QColor(color.r, color.g, color.b, color.a);
}

// Stroking a wide antialiased polyline of a few thousand points (the track
// edges) costs QPainter several milliseconds, yet the same edges are drawn
// every frame. Long wide polylines are therefore drawn once into a
// transparent image and blitted afterwards (about 0.1 ms). Entries are keyed
// by the exact points, width, colour, surface height and pixel ratio.
struct StrokeImage {
    std::vector<Point> points;
    double line_width;
    Color color;
    int surface_height;
    qreal pixel_ratio;
    QPoint origin;  // top-left in surface pixels (Qt coordinates)
    QImage image;
};

constexpr std::size_t MIN_CACHED_POINTS = 64;
// Each entry holds at most one surface-sized image (8 MB at 1920 × 1080),
// most far less: the edges and DRS zones of a map drawn every frame. Strokes
// drawn into an opaque layer are not kept here (the layer holds them).
constexpr std::size_t MAX_STROKE_IMAGES = 8;

std::deque<StrokeImage>& stroke_images() {
    static std::deque<StrokeImage> images;  // most recently used first
    return images;
}

// Whole-surface layers (background and track): drawn once, then copied,
// which costs one copy of the surface instead of a full-window picture and
// two track-sized blends. Two are kept, so that a flag that comes and goes
// finds both track colours ready.
struct LayerImage {
    std::uint64_t key;
    int width;
    int height;
    qreal pixel_ratio;
    QImage::Format format;
    bool strokes_cached;  // drawn with the stroke cache on (see set_stroke_cache_enabled)
    QImage image;
};

constexpr std::size_t MAX_LAYERS = 2;

std::deque<LayerImage>& layer_images() {
    static std::deque<LayerImage> images;  // most recently used first
    return images;
}

// Small pictures (rows of a table): drawn once into a transparent image,
// then blended, which costs one blend of mostly empty pixels instead of a
// dozen texts and a few hundred small fills.
struct PictureImage {
    std::uint64_t key;
    Rect area;
    int surface_height;
    qreal pixel_ratio;
    QPoint origin;  // top-left in surface pixels (Qt coordinates)
    QImage image;
};

std::deque<PictureImage>& picture_images() {
    static std::deque<PictureImage> images;  // most recently used first
    return images;
}

// QPainter's raster engine hands a blend of 96 spans or more to Qt's global
// thread pool in parts of 64 spans and waits until they are done. For the
// blends of a frame the hand-over costs far more than the work: a 1000 × 600
// stroke image took 0.07 ms blended in the drawing thread and 1.07 ms handed
// over on a busy 2-core machine (each part waits for a core). So:
// - translucent rectangles are filled in strips of at most kRowsPerFill
//   device rows, cut at whole rows: an antialiased row has up to three spans
//   (partial pixels at both ends), and each row blends on its own, so the
//   pixels are the same;
// - images are blitted 1:1 without SmoothPixmapTransform, with which the
//   engine takes its direct image blend instead of the span blend (without
//   scaling the hint changes no pixel).
constexpr int kRowsPerFill = 24;

bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0;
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
    if (points.size() >= MIN_CACHED_POINTS && line_width > 1.5 && stroke_cache_enabled()) {
        cached_polyline(points, color, line_width);
        return;
    }
    scratch_.clear();
    scratch_.reserve(points.size());
    for (const auto& p : points)
        scratch_.push_back(to_qt(p));
    set_stroke(color, line_width, Qt::FlatCap, Qt::RoundJoin);
    painter_.drawPolyline(scratch_.data(), static_cast<int>(scratch_.size()));
}

void PainterCanvas::cached_polyline(const std::vector<Point>& points, Color color,
                                    double line_width) {
    const QPaintDevice* device = painter_.device();
    const qreal pixel_ratio = device ? device->devicePixelRatioF() : 1.0;
    auto& images = stroke_images();
    auto found = std::find_if(images.begin(), images.end(), [&](const StrokeImage& e) {
        return e.line_width == line_width && e.color == color && e.surface_height == height_ &&
               e.pixel_ratio == pixel_ratio && same_points(e.points, points);
    });
    if (found == images.end()) {
        scratch_.clear();
        scratch_.reserve(points.size());
        for (const auto& p : points)
            scratch_.push_back(to_qt(p));
        const QRectF bounds =
            QPolygonF(QList<QPointF>(scratch_.begin(), scratch_.end())).boundingRect();
        if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) ||
            !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom())) {
            set_stroke(color, line_width, Qt::FlatCap, Qt::RoundJoin);
            painter_.drawPolyline(scratch_.data(), static_cast<int>(scratch_.size()));
            return;
        }
        // Round joins reach half the width past a point, plus the antialiased
        // fringe. Only the part on the surface is kept.
        const double margin = line_width / 2.0 + 2.0;
        const QRectF reach =
            bounds.adjusted(-margin, -margin, margin, margin) & QRectF(0, 0, width_, height_);
        if (reach.isEmpty())
            return;
        const QPoint origin(static_cast<int>(std::floor(reach.left())),
                            static_cast<int>(std::floor(reach.top())));
        const QSize size(static_cast<int>(std::ceil(reach.right())) - origin.x(),
                         static_cast<int>(std::ceil(reach.bottom())) - origin.y());
        QImage image(size * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixel_ratio);
        image.fill(Qt::transparent);
        {
            QPainter stroke_painter(&image);
            stroke_painter.setRenderHint(QPainter::Antialiasing, true);
            stroke_painter.translate(-origin.x(), -origin.y());
            QPen pen(to_qcolor(color));
            pen.setWidthF(line_width);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            stroke_painter.setPen(pen);
            stroke_painter.drawPolyline(scratch_.data(), static_cast<int>(scratch_.size()));
        }
        if (!keep_strokes_) {
            blit(origin, image);
            return;
        }
        if (images.size() >= MAX_STROKE_IMAGES)
            images.pop_back();
        images.push_front(
            StrokeImage{points, line_width, color, height_, pixel_ratio, origin, std::move(image)});
        found = images.begin();
    } else if (found != images.begin()) {
        StrokeImage entry = std::move(*found);
        images.erase(found);
        images.push_front(std::move(entry));
        found = images.begin();
    }
    blit(found->origin, found->image);
}

void PainterCanvas::blit(QPoint origin, const QImage& image) {
    if (painter_.transform().type() > QTransform::TxTranslate || image.devicePixelRatio() != 1.0) {
        painter_.drawImage(origin, image);  // scaled: keep the smooth filter
        return;
    }
    const bool smooth = painter_.testRenderHint(QPainter::SmoothPixmapTransform);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.drawImage(origin, image);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void PainterCanvas::opaque_layer(std::uint64_t key, const std::function<void(Canvas&)>& draw) {
    const QPaintDevice* device = painter_.device();
    const qreal pixel_ratio = device ? device->devicePixelRatioF() : 1.0;
    // The layer is drawn in the surface's own format, so that every blend in
    // it gives the same pixels as it would on the surface.
    const QImage::Format format = device && device->devType() == QInternal::Image
                                      ? static_cast<const QImage*>(device)->format()
                                      : QImage::Format_ARGB32_Premultiplied;
    auto& images = layer_images();
    auto found = std::find_if(images.begin(), images.end(), [&](const LayerImage& e) {
        return e.key == key && e.width == width_ && e.height == height_ &&
               e.pixel_ratio == pixel_ratio && e.format == format &&
               e.strokes_cached == stroke_cache_enabled();
    });
    if (found == images.end()) {
        QImage image(QSize(width_, height_) * pixel_ratio, format);
        image.setDevicePixelRatio(pixel_ratio);
        {
            QPainter layer_painter(&image);
            PainterCanvas layer(layer_painter, width_, height_);
            // The layer keeps its strokes in its own pixels: made once more
            // only when the layer is, they would hold several MB each for nothing.
            layer.keep_strokes_ = false;
            draw(layer);
        }
        if (images.size() >= MAX_LAYERS)
            images.pop_back();
        images.push_front(LayerImage{key, width_, height_, pixel_ratio, format,
                                     stroke_cache_enabled(), std::move(image)});
        found = images.begin();
    } else if (found != images.begin()) {
        LayerImage entry = std::move(*found);
        images.erase(found);
        images.push_front(std::move(entry));
        found = images.begin();
    }
    painter_.save();
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(QPointF(0, 0), found->image);
    painter_.restore();
}

void PainterCanvas::cached_picture(std::uint64_t key, const Rect& area,
                                   const std::function<void(Canvas&)>& draw) {
    const QPaintDevice* device = painter_.device();
    const qreal pixel_ratio = device ? device->devicePixelRatioF() : 1.0;
    const QTransform& transform = painter_.transform();
    // Kept only where an image pixel falls on a surface pixel.
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()) || pixel_ratio != std::round(pixel_ratio)) {
        draw(*this);
        return;
    }
    auto& images = picture_images();
    auto found = std::find_if(images.begin(), images.end(), [&](const PictureImage& e) {
        return e.key == key && e.area == area && e.surface_height == height_ &&
               e.pixel_ratio == pixel_ratio;
    });
    if (found == images.end()) {
        const QRectF reach = to_qt(area);
        if (!std::isfinite(reach.left()) || !std::isfinite(reach.right()) ||
            !std::isfinite(reach.top()) || !std::isfinite(reach.bottom()) || reach.isEmpty()) {
            draw(*this);
            return;
        }
        const QPoint origin(static_cast<int>(std::floor(reach.left())),
                            static_cast<int>(std::floor(reach.top())));
        const QSize size(static_cast<int>(std::ceil(reach.right())) - origin.x(),
                         static_cast<int>(std::ceil(reach.bottom())) - origin.y());
        QImage image(size * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixel_ratio);
        image.fill(Qt::transparent);
        {
            QPainter picture_painter(&image);
            picture_painter.translate(-origin.x(), -origin.y());
            PainterCanvas picture(picture_painter, width_, height_);
            draw(picture);
        }
        // A bound on the count and on the bytes: at 3840 x 2160 and two
        // device pixels per window pixel a tower row alone is some 1.8 MB.
        std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
        for (const PictureImage& kept : images)
            bytes += static_cast<std::size_t>(kept.image.sizeInBytes());
        while (!images.empty() && (images.size() >= MAX_PICTURES || bytes > MAX_PICTURE_BYTES)) {
            bytes -= static_cast<std::size_t>(images.back().image.sizeInBytes());
            images.pop_back();
        }
        images.push_front(PictureImage{key, area, height_, pixel_ratio, origin, std::move(image)});
        found = images.begin();
    } else if (found != images.begin()) {
        PictureImage entry = std::move(*found);
        images.erase(found);
        images.push_front(std::move(entry));
        found = images.begin();
    }
    blit(found->origin, found->image);
}

bool& PainterCanvas::stroke_cache_flag() {
    static bool enabled = true;
    return enabled;
}

void PainterCanvas::filled_rect(const Rect& rect, Color color) {
    if (color.a == 0)
        return;
    const QRectF area = to_qt(rect);
    const QColor fill = to_qcolor(color);
    const QPaintDevice* device = painter_.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    // Opaque fills take a path of their own that never reaches the pool.
    if (color.a == 255 || area.height() * ratio <= kRowsPerFill ||
        painter_.transform().type() > QTransform::TxTranslate) {
        painter_.fillRect(area, fill);
        return;
    }
    const double step = kRowsPerFill / ratio;  // window pixels
    const double dy = painter_.transform().dy();
    double top = area.top();
    // Cuts on whole multiples of kRowsPerFill device rows.
    double cut = (std::floor((top + dy) / step) + 1) * step - dy;
    while (top < area.bottom()) {
        const double bottom = std::min(cut, area.bottom());
        painter_.fillRect(QRectF(area.left(), top, area.width(), bottom - top), fill);
        top = bottom;
        cut += step;
    }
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
        // Unrotated: blit a cached copy at the target's size on whole device
        // pixels instead of resampling the image every frame.
        const qreal ratio = painter_.device() ? painter_.device()->devicePixelRatioF() : 1.0;
        const QSize device_size(qRound(target.width() * ratio), qRound(target.height() * ratio));
        if (device_size.isEmpty()) {
            painter_.restore();
            return;
        }
        QImage scaled = image_texture->scaled_to(device_size);  // shares the cached data
        scaled.setDevicePixelRatio(ratio);
        const QPointF top_left(qRound(target.left() * ratio) / ratio,
                               qRound(target.top() * ratio) / ratio);
        painter_.drawImage(top_left, scaled);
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
    painter_.setPen(to_qcolor(color));
    const QPointF origin(box.left, height_ - baseline);
    for (const QGlyphRun& run : detail::cached_glyph_runs(text, font))
        painter_.drawGlyphRun(origin, run);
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
