/*
 * Stands in for a screen: it draws a Window into a premultiplied ARGB QImage and forwards
 * synthetic events to the window by direct calls. The host registers itself with the window
 * through attach(), keeps the window-pixel size in width_/height_, and sizes the image as those
 * times the device pixel ratio. render() and record() wrap the image in a PainterCanvas; record()
 * also routes the drawing through a RecordingCanvas. Requests coming back from the window (close,
 * maximise, title) are only stored or counted, except that a maximise resizes the window when
 * apply_maximize is set.
 */
#include "toolkit/offscreen_host.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "toolkit/painter_canvas.h"

namespace tarvella::toolkit {

OffscreenHost::OffscreenHost(Window& window) : OffscreenHost(window, Options{}) {}

OffscreenHost::OffscreenHost(Window& window, Options options)
    : window_(&window),
      options_(options),
      recording_(std::make_unique<RecordingCanvas>(window.width(), window.height())) {
    // Here window_ already points at `window`, so attach() skips the detach and only registers
    // this host.
    attach(window);
}

OffscreenHost::~OffscreenHost() {
    window_->attach_host(nullptr);
}

// Hands the window over: the previous window is told it has no host before the new one is
// attached, and the title is taken from the new window.
void OffscreenHost::attach(Window& window) {
    if (window_ != &window)
        window_->attach_host(nullptr);
    window_ = &window;
    window_->attach_host(this);
    title_ = window_->title();
    // A maximised window first attached gets the screen's size at once: no
    // surface is made (and filled) at its own size first.
    if (!window_->is_maximized() || !options_.apply_maximize || !image_.isNull())
        resize_image(window_->width(), window_->height());
    // When apply_maximize is off, this only counts the request and the size stays as set above.
    if (window_->is_maximized())
        request_maximize();
}

// Clamps each side to at least one pixel. Example: ratio 1.5 and width 101 give lround(151.5) =
// 152 device columns.
void OffscreenHost::resize_image(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An unchanged size keeps the existing pixels, just as a screen would.
    if (width_ == width && height_ == height && !image_.isNull())
        return;
    width_ = width;
    height_ = height;
    const double ratio = options_.device_pixel_ratio;
    image_ =
        QImage(static_cast<int>(std::lround(width * ratio)),
               static_cast<int>(std::lround(height * ratio)), QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::black);
}

void OffscreenHost::render() {
    QPainter painter(&image_);
    PainterCanvas canvas(painter, width_, height_);
    window_->on_draw(canvas);
}

void OffscreenHost::render(Window& window) {
    if (window_ != &window)
        attach(window);
    render();
}

const RecordingCanvas& OffscreenHost::record() {
    QPainter painter(&image_);
    PainterCanvas canvas(painter, width_, height_);
    recording_ = std::make_unique<RecordingCanvas>(canvas);
    window_->on_draw(*recording_);
    // The painter canvas ends here; the recording stays queryable.
    recording_->detach();
    return *recording_;
}

bool OffscreenHost::save_png(const std::filesystem::path& file, const Reporter& report) const {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    if (!image_.save(QString::fromStdString(temporary.string()), "PNG")) {
        report_line(report, "Could not write image " + file.string());
        return false;
    }
    std::error_code error;
    // Replaces any existing `file` in one step, so a failed write never leaves a partial PNG under
    // that name.
    std::filesystem::rename(temporary, file, error);
    if (error) {
        report_line(report, "Could not write image " + file.string() + ": " + error.message());
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

Color OffscreenHost::pixel(int x, int y) const {
    const double ratio = options_.device_pixel_ratio;
    const QColor c =
        image_.pixelColor(static_cast<int>(std::lround(x * ratio)),
                          image_.height() - 1 - static_cast<int>(std::lround(y * ratio)));
    return Color(c.red(), c.green(), c.blue(), c.alpha());
}

void OffscreenHost::update(double delta_time) {
    window_->on_update(delta_time);
}

void OffscreenHost::key_press(Key key, int modifiers) {
    window_->on_key_press(key, modifiers);
}

void OffscreenHost::key_release(Key key, int modifiers) {
    window_->on_key_release(key, modifiers);
}

void OffscreenHost::focus_out() {
    window_->on_focus_lost();
}

void OffscreenHost::mouse_press(double x, double y, MouseButton button, int modifiers) {
    last_x_ = x;
    last_y_ = y;
    window_->on_mouse_press(x, y, button, modifiers);
}

void OffscreenHost::mouse_release(double x, double y, MouseButton button, int modifiers) {
    last_x_ = x;
    last_y_ = y;
    window_->on_mouse_release(x, y, button, modifiers);
}

void OffscreenHost::mouse_motion(double x, double y) {
    // Example: after a press at (10, 10), moving to (15, 8) delivers dx = 5, dy = -2.
    mouse_motion(x, y, x - last_x_, y - last_y_);
}

void OffscreenHost::mouse_motion(double x, double y, double dx, double dy) {
    last_x_ = x;
    last_y_ = y;
    window_->on_mouse_motion(x, y, dx, dy);
}

void OffscreenHost::resize(int width, int height) {
    // The window gets the clamped size, so resize(0, 500) reaches on_resize as (1, 500).
    resize_image(width, height);
    recording_->set_size(width_, height_);
    window_->on_resize(width_, height_);
}

void OffscreenHost::request_close() {
    close_requested_ = true;
}

void OffscreenHost::request_maximize() {
    ++maximize_requests_;
    if (options_.apply_maximize)
        resize(options_.screen_width, options_.screen_height);
}

void OffscreenHost::request_title(const std::string& title) {
    title_ = title;
}

}  // namespace tarvella::toolkit
