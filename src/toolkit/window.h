#pragma once
// Window base class with the toolkit's events. Subclasses implement the
// handlers; a host (Qt on screen, or offscreen for tests) delivers events and
// owns the surface. Window logic never talks to Qt.
//
// Hosts: QtHost (qt_host.h) on screen, OffscreenHost (offscreen_host.h) for
// tests and benchmarks. A host borrows the window (which must outlive it),
// attaches itself with attach_host() and detaches before it goes. Every event
// arrives on the GUI thread, one at a time, so window state needs no locks.
// Coordinates are pixels with the origin at the bottom-left, y up (mouse dy
// too). close(), maximize() and set_title() also work before a host exists:
// a host shows a window that asked to be maximised at the screen's size.

#include <string>

#include "toolkit/canvas.h"

namespace tarvella::toolkit {

enum class Key {
    Unknown,
    Escape,
    Space,
    Left,
    Right,
    Up,
    Down,
    Enter,
    Backspace,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    BracketLeft,
    BracketRight,  // "[" and "]"
    Period,
    Comma,  // "." and ","
};

// Modifier flags, or-ed together.
enum Modifier : int { MOD_NONE = 0, MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4 };

enum class MouseButton { Left, Right, Middle };

class WindowHost;

class Window {
  public:
    Window(int width, int height, std::string title);
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Events (all no-ops by default). Elapsed time in seconds since the last update.
    virtual void on_update(double /*delta_time*/) {}
    virtual void on_draw(Canvas& /*canvas*/) {}
    virtual void on_key_press(Key /*key*/, int /*modifiers*/) {}
    virtual void on_key_release(Key /*key*/, int /*modifiers*/) {}
    virtual void on_mouse_press(double /*x*/, double /*y*/, MouseButton /*button*/,
                                int /*modifiers*/) {}
    virtual void on_mouse_release(double /*x*/, double /*y*/, MouseButton /*button*/,
                                  int /*modifiers*/) {}
    virtual void on_mouse_motion(double /*x*/, double /*y*/, double /*dx*/, double /*dy*/) {}
    // The window lost the keyboard focus: releases of keys and buttons held
    // now will not arrive.
    virtual void on_focus_lost() {}
    // Called by the host after the size changed; the base stores the size.
    virtual void on_resize(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& title() const { return title_; }
    void set_title(std::string title);
    bool is_closed() const { return closed_; }
    // Ends the window (the host's event loop returns).
    void close();
    void maximize();
    bool is_maximized() const { return maximized_; }
    // The smallest size the user may give the window on screen (pixels);
    // 0 x 0: no limit. Read by the host when it shows the window.
    void set_minimum_size(int width, int height) {
        min_width_ = width;
        min_height_ = height;
    }
    int minimum_width() const { return min_width_; }
    int minimum_height() const { return min_height_; }

    // Set by the host that shows this window.
    void attach_host(WindowHost* host) { host_ = host; }

  private:
    int width_;
    int height_;
    std::string title_;
    bool closed_ = false;
    bool maximized_ = false;
    int min_width_ = 0;
    int min_height_ = 0;
    WindowHost* host_ = nullptr;
};

// What a window needs from whatever displays it.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual void request_close() = 0;
    virtual void request_maximize() = 0;
    virtual void request_title(const std::string& title) = 0;
};

}  // namespace tarvella::toolkit
