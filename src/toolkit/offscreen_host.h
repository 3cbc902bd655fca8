#pragma once
// Shows a toolkit::Window without a display: draws into a QImage of the
// window's size and delivers events by direct calls. Used by tests and
// benchmarks (QT_QPA_PLATFORM=offscreen; a QGuiApplication must exist).
//
// Ownership: the host borrows the window, which must outlive it; on
// construction it attaches itself as the window's WindowHost, and detaches in
// its destructor. Thread: the GUI thread only.
//
// Like a real screen, a window that is (or becomes) maximised is resized to
// the configured screen size (1920 × 1080 by default) and gets on_resize.

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/reporter.h"
#include "toolkit/recording_canvas.h"
#include "toolkit/window.h"

namespace tarvella::toolkit {

class OffscreenHost : public WindowHost {
  public:
    struct Options {
        int screen_width = 1920;  // pixels a maximised window takes
        int screen_height = 1080;
        bool apply_maximize = true;  // false: maximise() leaves the size alone
        // Device pixels per window pixel, as on a high-density screen: the
        // image has ratio × the window's size while the window, its events
        // and pixel() keep window coordinates.
        double device_pixel_ratio = 1.0;
    };

    explicit OffscreenHost(Window& window);
    OffscreenHost(Window& window, Options options);
    ~OffscreenHost() override;
    OffscreenHost(const OffscreenHost&) = delete;
    OffscreenHost& operator=(const OffscreenHost&) = delete;

    Window& window() { return *window_; }
    // The surface, premultiplied ARGB, window width × height × the device
    // pixel ratio squared pixels.
    const QImage& image() const { return image_; }
    // The window's size (the image's divided by the device pixel ratio).
    int width() const { return width_; }
    int height() const { return height_; }

    // Runs on_draw into the image (the previous content is kept underneath,
    // as on screen, until the window clears it).
    void render();
    // Shows `window` instead (attaching to it) and renders it.
    void render(Window& window);
    // Renders while recording every call; the recording is kept until the next
    // record().
    const RecordingCanvas& record();
    const RecordingCanvas& last_recording() const { return *recording_; }
    // Writes the image as PNG (temporary file beside it, then renamed); false
    // with a line to `report` when it cannot be written.
    bool save_png(const std::filesystem::path& file, const Reporter& report = {}) const;

    // Colour of the pixel at (x, y) in canvas coordinates (y up), as straight
    // (not premultiplied) RGBA; with a device pixel ratio, the device pixel at
    // the lower left of that window pixel.
    Color pixel(int x, int y) const;

    // --- Events, delivered straight to the window ---
    void update(double delta_time);
    void key_press(Key key, int modifiers = MOD_NONE);
    void key_release(Key key, int modifiers = MOD_NONE);
    void focus_out();
    void mouse_press(double x, double y, MouseButton button = MouseButton::Left,
                     int modifiers = MOD_NONE);
    void mouse_release(double x, double y, MouseButton button = MouseButton::Left,
                       int modifiers = MOD_NONE);
    // dx, dy from the last pointer position (the last press, release or motion).
    void mouse_motion(double x, double y);
    void mouse_motion(double x, double y, double dx, double dy);
    // Resizes the image and calls on_resize(width, height).
    void resize(int width, int height);

    // --- What the window asked of its host ---
    bool close_requested() const { return close_requested_; }
    int maximize_requests() const { return maximize_requests_; }
    const std::string& title() const { return title_; }

    void request_close() override;
    void request_maximize() override;
    void request_title(const std::string& title) override;

  private:
    void attach(Window& window);
    void resize_image(int width, int height);

    Window* window_;
    Options options_;
    QImage image_;
    int width_ = 1;
    int height_ = 1;
    std::unique_ptr<RecordingCanvas> recording_;
    double last_x_ = 0;
    double last_y_ = 0;
    bool close_requested_ = false;
    int maximize_requests_ = 0;
    std::string title_;
};

}  // namespace tarvella::toolkit
