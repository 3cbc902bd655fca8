/*
 * These tests drive a Window subclass through an OffscreenHost, with no real display. The host
 * forwards update, key, mouse and resize calls to the window's handlers. It renders or records
 * on_draw into an image, which the tests read back in canvas coordinates with y up. It also
 * reflects requests the window makes, such as a title change, maximize or close. ProbeWindow logs
 * each handler call as a string, so one vector comparison checks both the order of calls and their
 * arguments.
 */
#include "toolkit/offscreen_host.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/text.h"

namespace tarvella::toolkit {
namespace {

// Logs every event it receives and draws a green square plus its size.
class ProbeWindow : public Window {
  public:
    using Window::Window;
    // Each handler appends exactly one entry, so the tests compare the whole sequence, including
    // its order.
    std::vector<std::string> log;

    void on_update(double dt) override { log.push_back("update " + std::to_string(dt)); }
    void on_draw(Canvas& canvas) override {
        canvas.clear(colors::BLACK);
        canvas.filled_rect(Rect{0, 0, 10, 10}, colors::GREEN);
        // The label is the canvas size, e.g. "120x80" for a 120 by 80 window, which the record
        // test searches for; y grows upward, so height minus 20 sits near the top edge.
        canvas.text(std::to_string(canvas.width()) + "x" + std::to_string(canvas.height()),
                    Point{20, canvas.height() - 20.0}, Font{12, false}, colors::WHITE);
        log.push_back("draw");
    }
    void on_key_press(Key key, int mods) override {
        log.push_back("press " + std::to_string(static_cast<int>(key)) + " " +
                      std::to_string(mods));
        // Closing on Escape lets the requests test check that a close made from inside a handler
        // shows up at the host.
        if (key == Key::Escape)
            close();
    }
    void on_key_release(Key key, int) override {
        log.push_back("release " + std::to_string(static_cast<int>(key)));
    }
    void on_mouse_press(double x, double y, MouseButton button, int mods) override {
        log.push_back("mouse press " + fmt(x) + " " + fmt(y) + " " +
                      std::to_string(static_cast<int>(button)) + " " + std::to_string(mods));
    }
    void on_mouse_release(double x, double y, MouseButton, int) override {
        log.push_back("mouse release " + fmt(x) + " " + fmt(y));
    }
    void on_mouse_motion(double x, double y, double dx, double dy) override {
        log.push_back("motion " + fmt(x) + " " + fmt(y) + " " + fmt(dx) + " " + fmt(dy));
    }
    void on_resize(int w, int h) override {
        // The base handler runs first, and the tests then read the new size back through
        // window.width().
        Window::on_resize(w, h);
        log.push_back("resize " + std::to_string(w) + " " + std::to_string(h));
    }

  private:
    // Truncates to an int so that coordinates log without decimals, e.g. 15.0 becomes "15".
    static std::string fmt(double v) { return std::to_string(static_cast<int>(v)); }
};

TEST(OffscreenHost, DeliversEventsInOrder) {
    ProbeWindow window(200, 100, "Probe");
    OffscreenHost host(window);
    // std::to_string(0.5) formats with six decimals, giving "0.500000" in the log.
    host.update(0.5);
    host.key_press(Key::Space, MOD_SHIFT);
    host.key_release(Key::Space);
    // The expected log shows MouseButton::Right as 1 and MOD_CTRL as 2; MOD_SHIFT shows as 1 in
    // the key press above.
    host.mouse_press(10, 20, MouseButton::Right, MOD_CTRL);
    // Only a position is passed; the logged deltas come from the previous mouse position, 15-10=5
    // and 18-20=-2.
    host.mouse_motion(15, 18);
    host.mouse_release(15, 18);
    host.resize(300, 150);
    EXPECT_EQ(window.log, (std::vector<std::string>{
                              "update 0.500000",
                              "press " + std::to_string(static_cast<int>(Key::Space)) + " 1",
                              "release " + std::to_string(static_cast<int>(Key::Space)),
                              "mouse press 10 20 1 2",
                              "motion 15 18 5 -2",
                              "mouse release 15 18",
                              "resize 300 150",
                          }));
    // Resizing through the host also resizes the image it renders into.
    EXPECT_EQ(host.image().width(), 300);
    EXPECT_EQ(host.image().height(), 150);
    EXPECT_EQ(window.width(), 300);
}

TEST(OffscreenHost, RendersIntoImageWithBottomLeftOrigin) {
    ProbeWindow window(64, 48, "Probe");
    OffscreenHost host(window);
    host.render();
    EXPECT_EQ(window.log.back(), "draw");
    // pixel() takes canvas coordinates; the 10 by 10 square covers pixels 0 to 9, so (10, 10) is
    // the first pixel outside it.
    EXPECT_EQ(host.pixel(0, 0), colors::GREEN);
    EXPECT_EQ(host.pixel(9, 9), colors::GREEN);
    EXPECT_EQ(host.pixel(10, 10), colors::BLACK);
    // In the raw QImage, row 47 of 48 is the bottom row, which is where canvas y 0 lands.
    EXPECT_EQ(host.image().pixelColor(0, 47), QColor(0, 255, 0));
}

TEST(OffscreenHost, RecordKeepsTheCallsAndDrawsPixels) {
    ProbeWindow window(120, 80, "Probe");
    OffscreenHost host(window);
    // record() runs on_draw, keeps every call and still paints pixels, as the pixel check below
    // shows.
    const RecordingCanvas& recording = host.record();
    EXPECT_TRUE(recording.has_text("120x80"));
    EXPECT_EQ(recording.shapes_of_color(colors::GREEN).size(), 1u);
    EXPECT_EQ(host.pixel(5, 5), colors::GREEN);
    // Still usable after the painter is gone.
    EXPECT_GT(recording.text_width("abc", Font{}), 0.0);
    EXPECT_EQ(recording.width(), 120);
}

TEST(OffscreenHost, WindowRequestsReachTheHost) {
    ProbeWindow window(200, 100, "Probe");
    // The first two option fields give the size that a maximize produces, as the checks below
    // show.
    OffscreenHost host(window, OffscreenHost::Options{800, 600, true});
    EXPECT_EQ(host.title(), "Probe");
    window.set_title("Renamed");
    EXPECT_EQ(host.title(), "Renamed");

    // A maximize from the window is counted by the host and resizes both the window and the image,
    // and on_resize fires with the new size.
    window.maximize();
    EXPECT_EQ(host.maximize_requests(), 1);
    EXPECT_EQ(window.width(), 800);
    EXPECT_EQ(host.image().height(), 600);
    EXPECT_EQ(window.log.back(), "resize 800 600");

    host.key_press(Key::Escape);
    EXPECT_TRUE(window.is_closed());
    EXPECT_TRUE(host.close_requested());
}

TEST(OffscreenHost, WindowMaximisedBeforeAttachGetsScreenSize) {
    ProbeWindow window(1280, 720, "Replay");
    // With default options, a maximize made before attaching takes effect at attach time with a
    // 1920 by 1080 size.
    window.maximize();  // as windows do in their constructor, before any host
    OffscreenHost host(window);
    EXPECT_EQ(window.width(), 1920);
    EXPECT_EQ(window.height(), 1080);
    EXPECT_EQ(host.image().width(), 1920);

    ProbeWindow kept(1280, 720, "Replay");
    kept.maximize();
    // With the third option false, a maximize made before attaching is not applied and the window
    // keeps its own 1280 width.
    OffscreenHost plain(kept, OffscreenHost::Options{1920, 1080, false});
    EXPECT_EQ(kept.width(), 1280);
}

TEST(OffscreenHost, SavePngWritesADecodableImage) {
    ProbeWindow window(32, 16, "Probe");
    OffscreenHost host(window);
    host.render();
    // A fixed file name in the temp folder, removed once the decode check is done.
    const auto file = std::filesystem::temp_directory_path() / "tarvella-offscreen-test.png";
    ASSERT_TRUE(host.save_png(file));
    QImage loaded(QString::fromStdString(file.string()));
    EXPECT_EQ(loaded.size(), QSize(32, 16));
    std::filesystem::remove(file);
    // An unwritable path makes save_png return false.
    EXPECT_FALSE(host.save_png("/nonexistent-dir/x.png"));
}

TEST(OffscreenHost, DetachesFromWindowOnDestruction) {
    ProbeWindow window(32, 16, "Probe");
    { OffscreenHost host(window); }
    window.set_title("after");  // must not reach the destroyed host
    window.close();
    EXPECT_TRUE(window.is_closed());
}

}  // namespace
}  // namespace tarvella::toolkit
