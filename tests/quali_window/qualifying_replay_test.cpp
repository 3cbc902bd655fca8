// The qualifying window through its events: mouse routing from the results
// list to the chooser to a playing lap, the keys in every state, and a lap
// loaded in the background while the window keeps ticking and drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "quali_fixtures.h"
#include "toolkit/recording_canvas.h"
#include "windows/qualifying_replay.h"

namespace tarvella {
namespace {

using Phase = QualifyingState::Phase;
using toolkit::Key;
using toolkit::MouseButton;

// A session whose pole-sitter AAA has one timed lap with the round
// reference telemetry, so the window can build its track.
std::shared_ptr<timing::Session> small_session() {
    auto s = std::make_shared<timing::Session>();
    s->kind = SessionKind::Qualifying;
    timing::Lap lap;
    lap.Driver = "AAA";
    lap.LapTime = 79.9;
    s->laps.push_back(lap);
    s->lap_telemetry.push_back(testing::reference_lap());
    return s;
}

struct QualifyingWindow : ::testing::Test {
    std::shared_ptr<QualifyingRecord> data = testing::small_record();
    std::unique_ptr<QualifyingReplay> window;
    toolkit::RecordingCanvas canvas{1280, 720};

    void make(std::optional<QualiLapLoader::LapSource> source = std::nullopt) {
        window = std::make_unique<QualifyingReplay>(small_session(), data, 340,
                                                    "Qualifying Results", std::move(source));
        window->on_resize(1280, 720);
        draw();
    }
    void draw() {
        canvas.clear_calls();
        window->on_draw(canvas);
    }
    void click(double x, double y, int modifiers = 0) {
        window->on_mouse_press(x, y, MouseButton::Left, modifiers);
        window->on_mouse_release(x, y, MouseButton::Left, modifiers);
        draw();
    }
    const QualifyingState& state() { return window->state(); }
    // Results row i (0-based): rows start 30 px below the title at 680.
    static double row_y(int i) { return 680 - 30 - i * 25 - 12; }
    // Chooser row i: the box's top is 510, rows 80 + 60 i below it.
    static double chooser_y(int i) { return 510 - 80 - i * 60 - 25; }
};

TEST_F(QualifyingWindow, ClickADriverThenASegmentToPlayItsLap) {
    make();
    ASSERT_TRUE(window->track().has_value());
    EXPECT_EQ(window->track()->world_inner_points.size(), 2000u);
    EXPECT_TRUE(
        canvas.has_text("Click a driver on the left to load their qualifying lap telemetry."));

    click(100, row_y(1));  // BBB
    EXPECT_EQ(state().selected_driver(), "BBB");
    EXPECT_TRUE(canvas.has_text("Qualifying Sessions - BBB"));
    click(100, row_y(0));  // the open chooser takes the click: no new selection
    EXPECT_EQ(state().selected_driver(), "BBB");

    click(640, chooser_y(1));  // Q2
    EXPECT_FALSE(state().selected_driver().has_value());
    ASSERT_NE(state().loaded(), nullptr);
    EXPECT_EQ(state().loaded()->driver_code, "BBB");
    EXPECT_EQ(state().loaded()->segment, "Q2");
    EXPECT_EQ(state().phase(), Phase::Playing);
    window->on_update(1.0);
    EXPECT_EQ(state().clock().frame_index(), 25);
    draw();
    EXPECT_TRUE(canvas.has_text("Speed (km/h)"));
    EXPECT_TRUE(canvas.has_text("00:01.000"));  // the lap timer
    EXPECT_TRUE(canvas.has_text("Bob Beta"));
    EXPECT_FALSE(
        canvas.has_text("Click a driver on the left to load their qualifying lap telemetry."));
}

TEST_F(QualifyingWindow, ReferenceLapFromTheFirstRowWithATime) {
    // AAA (pole) has no time at all here; BBB's fastest lap draws the map.
    data->results[0].Q1 = data->results[0].Q2 = data->results[0].Q3 = std::nullopt;
    auto session = small_session();
    session->laps[0].Driver = "BBB";
    QualifyingReplay with_track(session, data);
    EXPECT_TRUE(with_track.track().has_value());

    for (auto& row : data->results)
        row.Q1 = row.Q2 = row.Q3 = std::nullopt;
    ::testing::internal::CaptureStdout();
    QualifyingReplay without(session, data);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "No qualifying lap to draw the track from; the map is left out.\n");
    EXPECT_FALSE(without.track().has_value());
}

TEST_F(QualifyingWindow, KeysAtTheEndOfTheLapAndInEveryState) {
    make();
    window->load_driver_telemetry("CCC", "Q1");
    for (int i = 0; i < 10; ++i)
        window->on_update(0.5);
    ASSERT_EQ(state().phase(), Phase::Complete);

    // Ignored at the end of the lap.
    for (Key key : {Key::Space, Key::Up, Key::Down, Key::Num3, Key::Right, Key::Left}) {
        window->on_key_press(key, 0);
        window->on_key_release(key, 0);
    }
    EXPECT_EQ(state().phase(), Phase::Complete);
    EXPECT_EQ(state().clock().playback_speed(), 1.0);
    // Still working.
    window->on_key_press(Key::C, 0);
    EXPECT_FALSE(state().show_comparison_telemetry());
    window->on_key_press(Key::D, 0);
    EXPECT_FALSE(state().drs_zones_shown());
    window->on_key_press(Key::H, 0);
    EXPECT_TRUE(window->help_popup().visible);
    window->on_key_press(Key::H, 0);
    EXPECT_FALSE(window->help_popup().visible);

    window->on_key_press(Key::R, 0);  // restart: frame 0, paused, speed 1
    EXPECT_EQ(state().phase(), Phase::Paused);
    EXPECT_EQ(state().clock().frame_index(), 0);
    window->on_key_press(Key::Space, 0);
    window->on_key_press(Key::Num4, 0);
    window->on_update(0.25);
    EXPECT_EQ(state().clock().frame_index(), 25);  // 1 lap second at 4x

    window->on_key_press(Key::Right, 0);  // hold: seeking at 3 x 4 lap s/s
    EXPECT_EQ(state().phase(), Phase::Seeking);
    window->on_update(0.1);
    EXPECT_EQ(state().clock().frame_index(), 55);
    window->on_key_release(Key::Right, 0);
    EXPECT_EQ(state().phase(), Phase::Playing);

    window->on_key_press(Key::Escape, 0);
    EXPECT_TRUE(window->is_closed());
}

TEST_F(QualifyingWindow, ControlsBarTakesClicksOnlyWhileTheLapRuns) {
    make();
    window->load_driver_telemetry("AAA", "Q1");
    draw();  // places the bar's buttons
    // The play/pause button sits at the bar's centre: x = 640, y = 40.
    click(640, 40);
    EXPECT_EQ(state().phase(), Phase::Paused);
    click(640, 40);
    EXPECT_EQ(state().phase(), Phase::Playing);
    window->on_update(10.0);
    ASSERT_EQ(state().phase(), Phase::Complete);
    click(640, 40);
    EXPECT_EQ(state().phase(), Phase::Complete);
}

TEST_F(QualifyingWindow, MissingLapLoadsWhileTheWindowTicksAndDraws) {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    make([&](const std::string&, const std::string&) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return released; });
        return testing::round_lap(40, 150);
    });
    window->load_driver_telemetry("CCC", "Q2");  // not stored
    for (int i = 0; i < 10; ++i) {
        window->on_update(0.04);
        draw();
        EXPECT_EQ(state().phase(), Phase::Loading);
        EXPECT_TRUE(
            canvas.has_text("Click a driver on the left to load their qualifying lap telemetry."));
        EXPECT_TRUE(canvas.has_text("Loading telemetry CCC Q2..."));
    }
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    for (int i = 0; i < 2000 && state().loading_telemetry(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    window->on_update(0.0);
    ASSERT_NE(state().loaded(), nullptr);
    EXPECT_EQ(state().loaded()->driver_code, "CCC");
    EXPECT_EQ(state().clock().n_frames(), 40);
    draw();
    EXPECT_TRUE(canvas.has_text("Speed (km/h)"));
}

}  // namespace
}  // namespace tarvella
