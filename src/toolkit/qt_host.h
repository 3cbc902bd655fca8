#pragma once
// Shows a toolkit::Window on screen (includes Qt; used by the program's
// start-up code, never by window logic).
//
// The surface is a QOpenGLWindow painted with an antialiased QPainter
// (4× multisampling). When no OpenGL context can be made (no GLX), or when
// OpenGL is only emulated in software (Mesa llvmpipe, as under Xvfb), a
// QRasterWindow with the same behaviour is used instead, since QPainter's own
// raster engine is then several times faster; one line on standard output
// says so. TARVELLA_WINDOW=opengl or TARVELLA_WINDOW=raster forces a choice.
//
// Events: a precise ~60 Hz timer delivers on_update with the real seconds
// since the previous tick, then asks for a repaint (on_draw through a
// PainterCanvas). Time spent before the first frame is on screen (showing the
// surface, making the GL context) is not counted in any tick. Keys (auto-repeat ignored), mouse
// buttons and motion are passed on in window coordinates (y up, dx/dy too); a size change calls
// on_resize(width, height). Window::close() closes the surface and ends run();
// closing the surface (its close button) closes the Window.
//
// Ownership: the host borrows the window, which must outlive it, and attaches
// itself as its WindowHost until destroyed. Thread: the GUI thread; a
// QGuiApplication (or QApplication) must exist.

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <string>

#include "lib/reporter.h"
#include "toolkit/window.h"

class QEventLoop;
class QWindow;

namespace tarvella::toolkit {

// Qt key code and modifiers to the toolkit's key; keypad digits and keys the
// toolkit does not name give Key::Unknown.
Key key_from_qt(int qt_key, Qt::KeyboardModifiers modifiers);
// Shift, Ctrl and Alt as MOD_* flags.
int modifiers_from_qt(Qt::KeyboardModifiers modifiers);

class QtHost : public WindowHost {
  public:
    struct Options {
        int tick_interval_ms = 16;  // update ticks (~60 a second)
        bool force_raster = false;  // skip OpenGL (as TARVELLA_WINDOW=raster)
    };

    explicit QtHost(Window& window);
    // Notes on the drawing path chosen go to `report` (empty: standard output).
    QtHost(Window& window, Options options, const Reporter& report = {});
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    // Shows the surface (maximised if the window asked to be) and starts the
    // update timer. Safe to call more than once.
    void show();
    // show(), then processes events until the window is closed. Returns 0.
    int run();

    bool uses_opengl() const { return uses_opengl_; }
    // The surface, e.g. for screenshots or sending synthetic events.
    QWindow* surface() const;
    Window& window() const { return *window_; }

    void request_close() override;
    void request_maximize() override;
    void request_title(const std::string& title) override;

    // --- Called by the surface ---
    void on_tick();
    void on_surface_closed();
    void on_surface_resized(int width, int height);
    void on_frame_drawn();

  private:
    void maximize_surface();

    Window* window_;
    Options options_;
    bool uses_opengl_ = false;
    bool shown_ = false;
    bool closing_ = false;
    bool first_frame_drawn_ = false;
    std::unique_ptr<QWindow> surface_;
    QTimer timer_;
    QElapsedTimer clock_;
    QEventLoop* loop_ = nullptr;
};

}  // namespace tarvella::toolkit
