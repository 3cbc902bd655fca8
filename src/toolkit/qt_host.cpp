/*
 * Puts a toolkit Window on screen with Qt. At construction it probes OpenGL and picks a
 * HostSurface over QOpenGLWindow or QRasterWindow, and that surface turns Qt paint, key, mouse,
 * resize and close events into Window calls. A precise QTimer drives on_tick, which passes the
 * elapsed seconds to on_update and then requests a repaint; the first painted frame restarts that
 * clock. The closing_ flag is set by request_close, on_surface_closed and the destructor. It keeps
 * a user close and Window::close() from calling back into each other and lets each quit the
 * running loop once.
 */
#include "toolkit/qt_host.h"

#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <type_traits>

#include "toolkit/painter_canvas.h"

namespace tarvella::toolkit {

Key key_from_qt(int qt_key, Qt::KeyboardModifiers modifiers) {
    // Digits typed on the keypad are not the number-row keys.
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
        if (modifiers & Qt::KeypadModifier)
            return Key::Unknown;
        // Digits map by their offset from Num0 and letters by their offset from A, so Qt::Key_7
        // gives Num0 plus 7 and Qt::Key_C gives A plus 2.
        return static_cast<Key>(static_cast<int>(Key::Num0) + (qt_key - Qt::Key_0));
    }
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (qt_key - Qt::Key_A));
    }
    switch (qt_key) {
        case Qt::Key_Escape:
            return Key::Escape;
        case Qt::Key_Space:
            return Key::Space;
        case Qt::Key_Left:
            return Key::Left;
        case Qt::Key_Right:
            return Key::Right;
        case Qt::Key_Up:
            return Key::Up;
        case Qt::Key_Down:
            return Key::Down;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::Enter;
        case Qt::Key_Backspace:
            return Key::Backspace;
        case Qt::Key_BracketLeft:
            return Key::BracketLeft;
        case Qt::Key_BracketRight:
            return Key::BracketRight;
        case Qt::Key_Period:
            return Key::Period;
        case Qt::Key_Comma:
            return Key::Comma;
        default:
            return Key::Unknown;
    }
}

// Other Qt modifiers, such as Meta or Keypad, are dropped, so a plain keypad press reports
// MOD_NONE.
int modifiers_from_qt(Qt::KeyboardModifiers modifiers) {
    int flags = MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        flags |= MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MOD_CTRL;
    if (modifiers & Qt::AltModifier)
        flags |= MOD_ALT;
    return flags;
}

namespace {

// Returns false for any button other than left, right and middle; the press and release handlers
// then drop the event without reading button.
bool mouse_button_from_qt(Qt::MouseButton qt_button, MouseButton& button) {
    switch (qt_button) {
        case Qt::LeftButton:
            button = MouseButton::Left;
            return true;
        case Qt::RightButton:
            button = MouseButton::Right;
            return true;
        case Qt::MiddleButton:
            button = MouseButton::Middle;
            return true;
        default:
            return false;
    }
}

QSurfaceFormat surface_format() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);  // smooth edges on the GL paint engine
    return format;
}

enum class OpenGl { Missing, Software, Hardware };

// Makes a throw-away context to see whether OpenGL works and who renders it.
OpenGl probe_opengl() {
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!context.create())
        return OpenGl::Missing;
    QOffscreenSurface probe;
    probe.setFormat(context.format());
    probe.create();
    if (!probe.isValid() || !context.makeCurrent(&probe))
        return OpenGl::Missing;
    const auto* renderer = context.functions()->glGetString(GL_RENDERER);
    // A null renderer string yields an empty name, which matches none of the software names and so
    // counts as Hardware.
    const QString name =
        renderer ? QString::fromLatin1(reinterpret_cast<const char*>(renderer)).toLower() : "";
    context.doneCurrent();
    const bool software = name.contains("llvmpipe") || name.contains("softpipe") ||
                          name.contains("swrast") || name.contains("software");
    return software ? OpenGl::Software : OpenGl::Hardware;
}

// TARVELLA_WINDOW=opengl or =raster overrides the choice.
bool use_opengl(bool force_raster, const Reporter& report) {
    // Only the values raster and opengl, in any letter case, have an effect; opengl can override
    // emulated OpenGL but not a missing one, which still falls back to raster.
    const QByteArray choice = qgetenv("TARVELLA_WINDOW").toLower();
    if (force_raster || choice == "raster")
        return false;
    const OpenGl opengl = probe_opengl();
    if (opengl == OpenGl::Missing) {
        report_line(report, "Note: OpenGL is not available; drawing in software.");
        return false;
    }
    if (opengl == OpenGl::Software && choice != "opengl") {
        // Emulated OpenGL (e.g. Mesa under Xvfb) paints several times slower
        // than QPainter's own raster engine.
        report_line(report,
                    "Note: OpenGL is emulated in software; drawing with the raster engine.");
        return false;
    }
    return true;
}

// The same event handling over either base: QOpenGLWindow or QRasterWindow.
template <typename Base>
class HostSurface final : public Base {
  public:
    explicit HostSurface(QtHost& host) : host_(host) {}

  protected:
    // Shared by both bases: draws the Window through a PainterCanvas sized to the surface, then
    // tells the host, so the first frame can restart the tick clock.
    void paint() {
        QPainter painter(this);
        PainterCanvas canvas(painter, this->width(), this->height());
        host_.window().on_draw(canvas);
        host_.on_frame_drawn();
    }

    // Both hooks exist in either instantiation; if constexpr lets only the one matching Base call
    // paint(), so each frame is drawn once.
    void paintGL() {
        if constexpr (std::is_same_v<Base, QOpenGLWindow>)
            paint();
    }
    void paintEvent(QPaintEvent* event) override {
        if constexpr (std::is_same_v<Base, QRasterWindow>) {
            paint();
        } else {
            Base::paintEvent(event);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        host_.on_surface_resized(this->width(), this->height());
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // The base handles the close before the host reacts, so on_surface_closed runs after
            // Qt has processed it.
            const bool handled = Base::event(event);
            host_.on_surface_closed();
            return handled;
        }
        return Base::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // A held key produces one press and one release; Qt's repeated events are dropped in both
        // handlers.
        if (event->isAutoRepeat())
            return;
        const Key key = key_from_qt(event->key(), event->modifiers());
        host_.window().on_key_press(key, modifiers_from_qt(event->modifiers()));
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->isAutoRepeat())
            return;
        const Key key = key_from_qt(event->key(), event->modifiers());
        host_.window().on_key_release(key, modifiers_from_qt(event->modifiers()));
    }

    void focusOutEvent(QFocusEvent* event) override {
        Base::focusOutEvent(event);
        host_.window().on_focus_lost();
    }
    void mousePressEvent(QMouseEvent* event) override {
        MouseButton button;
        if (!mouse_button_from_qt(event->button(), button))
            return;
        const QPointF p = to_window(event);
        host_.window().on_mouse_press(p.x(), p.y(), button, modifiers_from_qt(event->modifiers()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        MouseButton button;
        if (!mouse_button_from_qt(event->button(), button))
            return;
        const QPointF p = to_window(event);
        host_.window().on_mouse_release(p.x(), p.y(), button,
                                        modifiers_from_qt(event->modifiers()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPointF p = to_window(event);
        // dx and dy are measured from last_, which to_window also sets on presses and releases, so
        // a drag's first motion is measured from the press point.
        host_.window().on_mouse_motion(p.x(), p.y(), p.x() - last_.x(), p.y() - last_.y());
        last_ = p;
    }

  private:
    // Window coordinates: y up from the bottom edge. Presses and releases
    // also move the reference for the next motion's dx, dy.
    QPointF to_window(QMouseEvent* event) {
        const QPointF qt = event->position();
        // Qt's y runs down from the top; with a 600-pixel-high surface, a Qt y of 100 becomes 500.
        const QPointF p(qt.x(), this->height() - qt.y());
        if (event->type() != QEvent::MouseMove)
            last_ = p;
        return p;
    }

    QtHost& host_;
    QPointF last_;
};

}  // namespace

QtHost::QtHost(Window& window) : QtHost(window, Options{}) {}

QtHost::QtHost(Window& window, Options options, const Reporter& report)
    : window_(&window), options_(options) {
    if (use_opengl(options_.force_raster, report)) {
        auto surface = std::make_unique<HostSurface<QOpenGLWindow>>(*this);
        // The 4-sample format is applied right after the surface is created, before it is first
        // shown.
        surface->setFormat(surface_format());
        surface_ = std::move(surface);
        uses_opengl_ = true;
    } else {
        surface_ = std::make_unique<HostSurface<QRasterWindow>>(*this);
    }
    surface_->setTitle(QString::fromStdString(window.title()));
    surface_->resize(window.width(), window.height());
    if (window.minimum_width() > 0 || window.minimum_height() > 0)
        surface_->setMinimumSize(QSize(window.minimum_width(), window.minimum_height()));

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(options_.tick_interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_tick(); });
    // The host attaches itself last, once the surface and timer are ready for request_close,
    // request_maximize and request_title.
    window_->attach_host(this);
}

QtHost::~QtHost() {
    // The timer stops and the window is detached first, so no tick or window request reaches the
    // host while its surface is being destroyed.
    timer_.stop();
    window_->attach_host(nullptr);
    closing_ = true;  // the surface's close on destruction is not the user's
    surface_.reset();
}

QWindow* QtHost::surface() const {
    return surface_.get();
}

void QtHost::show() {
    // The shown_ flag makes repeat calls do nothing, so run() can call show() after the caller
    // already did.
    if (shown_)
        return;
    shown_ = true;
    if (window_->is_maximized()) {
        maximize_surface();
    } else {
        surface_->show();
    }
    surface_->requestActivate();
    clock_.start();
    timer_.start();
}

int QtHost::run() {
    show();
    // If the window closed during show(), the loop is skipped; loop_ points at the loop only while
    // exec() runs, so the close paths know whether there is one to quit.
    if (!window_->is_closed() && !closing_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    timer_.stop();
    return 0;
}

void QtHost::on_tick() {
    if (closing_)
        return;
    // Seconds since the previous tick or the first frame: 16,700,000 ns elapsed gives 0.0167 s.
    const double delta_time = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    clock_.restart();
    window_->on_update(delta_time);
    // on_update may close the window, in which case no repaint is requested.
    if (closing_ || window_->is_closed())
        return;
    // QOpenGLWindow and QRasterWindow both derive from QPaintDeviceWindow, so the cast succeeds
    // for either and update() schedules a paint.
    if (auto* gl = dynamic_cast<QPaintDeviceWindow*>(surface_.get()))
        gl->update();
}

void QtHost::on_frame_drawn() {
    if (first_frame_drawn_)
        return;
    first_frame_drawn_ = true;
    // Showing the surface and the first paint (context, shaders, fonts) can
    // take seconds; the replay clock starts once the window is on screen.
    clock_.restart();
}

void QtHost::on_surface_closed() {
    // A close that request_close or the destructor started finds closing_ already set and stops
    // here, so window_->close() is not called back.
    if (closing_)
        return;
    closing_ = true;
    timer_.stop();
    if (!window_->is_closed())
        window_->close();
    if (loop_)
        loop_->quit();
}

void QtHost::on_surface_resized(int width, int height) {
    // Zero or negative sizes are ignored, as is a size equal to the window's current one, such as
    // the resize the constructor itself requests.
    if (width <= 0 || height <= 0)
        return;
    if (width == window_->width() && height == window_->height())
        return;
    window_->on_resize(width, height);
}

void QtHost::request_close() {
    if (closing_)
        return;
    // closing_ is set before surface_->close(), so the Close event that call delivers makes
    // on_surface_closed return at once.
    closing_ = true;
    timer_.stop();
    surface_->close();
    if (loop_)
        loop_->quit();
}

void QtHost::request_maximize() {
    // Before show() nothing happens here; show() maximises the surface when
    // window_->is_maximized() reports so.
    if (shown_)
        maximize_surface();
}

void QtHost::maximize_surface() {
    // Without a window manager (e.g. under Xvfb) showMaximized() alone
    // leaves the size unchanged, so the screen's free area is set as well.
    if (QScreen* screen = surface_->screen())
        surface_->setGeometry(screen->availableGeometry());
    surface_->showMaximized();
}

void QtHost::request_title(const std::string& title) {
    surface_->setTitle(QString::fromStdString(title));
}

}  // namespace tarvella::toolkit
