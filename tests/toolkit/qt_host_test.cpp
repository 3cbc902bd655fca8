/*
 * These tests cover the Qt-backed host. The first part checks that key_from_qt and
 * modifiers_from_qt map Qt keys and modifiers to toolkit values. The rest run a QtHost's event
 * loop and check that on_update ticks carry elapsed seconds, that key and mouse events arrive with
 * y flipped upward, that closing the Qt surface closes the window, and that the title follows the
 * window. CountingWindow records what it receives, and guard_run closes the window after 5 seconds
 * so that a run which never ends fails instead of hanging.
 */
#include "toolkit/qt_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace tarvella::toolkit {
namespace {

TEST(QtKeys, MapToToolkitKeys) {
    struct Row {
        const char* name;
        int qt_key;
        Qt::KeyboardModifiers modifiers;
        Key expected;
    };
    const Row rows[] = {
        {"escape", Qt::Key_Escape, Qt::NoModifier, Key::Escape},
        {"space", Qt::Key_Space, Qt::NoModifier, Key::Space},
        {"left arrow", Qt::Key_Left, Qt::KeypadModifier, Key::Left},
        {"up arrow", Qt::Key_Up, Qt::NoModifier, Key::Up},
        {"down arrow", Qt::Key_Down, Qt::NoModifier, Key::Down},
        {"right arrow", Qt::Key_Right, Qt::NoModifier, Key::Right},
        {"number row 0", Qt::Key_0, Qt::NoModifier, Key::Num0},
        {"number row 4", Qt::Key_4, Qt::NoModifier, Key::Num4},
        {"number row 9", Qt::Key_9, Qt::NoModifier, Key::Num9},
        {"keypad 4", Qt::Key_4, Qt::KeypadModifier, Key::Unknown},
        {"letter a", Qt::Key_A, Qt::NoModifier, Key::A},
        {"shifted r", Qt::Key_R, Qt::ShiftModifier, Key::R},
        {"letter z", Qt::Key_Z, Qt::NoModifier, Key::Z},
        {"return", Qt::Key_Return, Qt::NoModifier, Key::Enter},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, Key::Backspace},
        {"f1", Qt::Key_F1, Qt::NoModifier, Key::Unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(key_from_qt(row.qt_key, row.modifiers), row.expected);
    }
    EXPECT_EQ(modifiers_from_qt(Qt::NoModifier), MOD_NONE);
    EXPECT_EQ(modifiers_from_qt(Qt::ShiftModifier | Qt::AltModifier), MOD_SHIFT | MOD_ALT);
    // KeypadModifier has no toolkit bit and is dropped.
    EXPECT_EQ(modifiers_from_qt(Qt::ControlModifier | Qt::KeypadModifier), MOD_CTRL);
}

class CountingWindow : public Window {
  public:
    using Window::Window;
    std::vector<double> updates;
    int draws = 0;
    std::vector<Key> presses;
    std::vector<Point> mouse_presses;
    // -1 never equals a size, so by default the window is not closed after a set number of
    // updates.
    int close_after_updates = -1;

    void on_update(double dt) override {
        updates.push_back(dt);
        if (static_cast<int>(updates.size()) == close_after_updates)
            close();
    }
    void on_draw(Canvas& canvas) override {
        canvas.clear(colors::BLACK);
        ++draws;
    }
    void on_key_press(Key key, int) override {
        presses.push_back(key);
        if (key == Key::Escape)
            close();
    }
    void on_mouse_press(double x, double y, MouseButton, int) override {
        mouse_presses.push_back({x, y});
    }
};

// Ends a run that would otherwise hang the test.
void guard_run(QtHost& host) {
    QTimer::singleShot(5000, [&host] { host.window().close(); });
}

TEST(QtHost, UpdateTicksCarryElapsedSecondsUntilWindowCloses) {
    CountingWindow window(200, 100, "Ticks");
    window.close_after_updates = 5;
    // The first option field is read here as a tick interval of about 10 ms; uses_opengl is
    // expected to be false with these options.
    QtHost host(window, QtHost::Options{10, true});
    guard_run(host);
    // run returns 0 once the window closes after its fifth update.
    EXPECT_EQ(host.run(), 0);
    ASSERT_EQ(window.updates.size(), 5u);
    double total = 0;
    for (double dt : window.updates) {
        EXPECT_GT(dt, 0.0);
        EXPECT_LT(dt, 2.0);
        total += dt;
    }
    // Five ticks of about 10 ms add up to about 0.05 s; the 0.03 bound leaves room for timer
    // jitter.
    EXPECT_GT(total, 0.03);  // five ticks of about 10 ms
    EXPECT_FALSE(host.uses_opengl());
}

TEST(QtHost, KeysAndMouseReachTheWindowWithYUp) {
    CountingWindow window(200, 100, "Input");
    QtHost host(window, QtHost::Options{10, true});
    guard_run(host);
    QTimer::singleShot(30, [&host] {
        QWindow* surface = host.surface();
        // Five pixels below the top of a 100-high window is canvas y 100 - 5 = 95.
        const QPointF at(10, 5);  // Qt: 5 pixels below the top edge
        QMouseEvent press(QEvent::MouseButtonPress, at, surface->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &press);
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &space);
        // This is an auto-repeat press; the expected presses leave it out, so repeats do not reach
        // the window.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(surface, &repeat);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape closes the window from on_key_press, which ends run().
        QCoreApplication::sendEvent(surface, &escape);
    });
    EXPECT_EQ(host.run(), 0);
    EXPECT_TRUE(window.is_closed());
    EXPECT_EQ(window.presses, (std::vector<Key>{Key::Space, Key::Escape}));
    ASSERT_EQ(window.mouse_presses.size(), 1u);
    EXPECT_EQ(window.mouse_presses[0], (Point{10, 95}));
}

TEST(QtHost, ClosingTheSurfaceClosesTheWindow) {
    CountingWindow window(120, 80, "Close");
    QtHost host(window, QtHost::Options{10, true});
    guard_run(host);
    // Closing the Qt surface directly, rather than the toolkit window, must still close the
    // toolkit window.
    QTimer::singleShot(30, [&host] { host.surface()->close(); });
    EXPECT_EQ(host.run(), 0);
    EXPECT_TRUE(window.is_closed());
}

TEST(QtHost, TitleFollowsTheWindow) {
    CountingWindow window(120, 80, "First");
    QtHost host(window, QtHost::Options{10, true});
    // The surface takes its title from the window at construction, and later set_title calls
    // update it.
    EXPECT_EQ(host.surface()->title(), "First");
    window.set_title("Second");
    EXPECT_EQ(host.surface()->title(), "Second");
}

}  // namespace
}  // namespace tarvella::toolkit
