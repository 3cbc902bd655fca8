// The race window's chart view on the offscreen host, over a six-lap race of
// two cars on a circle (100 s laps, the second car 5 s behind): the leader's
// crossings the record keeps, a click on a chart seeking the replay to that
// lap, and the spoiler-safe cut at the cursor.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "records/lap_summary.h"
#include "toolkit/offscreen_host.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

constexpr double kRadius = 5000;  // world units
constexpr double kLapSeconds = 100;
constexpr int kLaps = 6;
// Six laps plus 8 s: BBB starts 5 s behind AAA and needs 605 s, so the extra seconds let it also
// reach the flag before the last frame.
constexpr int kFrames = static_cast<int>((kLaps * kLapSeconds + 8) * FPS);

// 400 samples a quarter second apart trace one full turn of the circle from angle 0, so the
// reference lap spans 0 to 99.75 s like a 100 s race lap.
timing::Telemetry circle_lap() {
    timing::Telemetry lap;
    for (int i = 0; i < 400; ++i) {
        const double a = 2 * std::numbers::pi * i / 400;
        lap.SessionTime.push_back(i * 0.25);
        lap.X.push_back(kRadius * std::cos(a));
        lap.Y.push_back(kRadius * std::sin(a));
    }
    return lap;
}

// Places a car on the circle from its race seconds; negative seconds clamp to 0, so BBB waits on
// the line for its first 5 s. For example, 250 s gives 2.5 laps, lap 3, angle pi, so x = -5000 and
// y is about 0.
DriverEntry car_at(const char* code, double race_seconds, int position) {
    DriverEntry e;
    e.code = DriverCode(code);
    const double laps = std::max(0.0, race_seconds) / kLapSeconds;
    const bool finished = laps >= kLaps;
    // The lap being driven is 1 plus the completed laps, held at kLaps once the car has finished,
    // so 600 s gives lap 6 rather than 7.
    e.lap = static_cast<std::int16_t>(finished ? kLaps : 1 + std::floor(laps));
    e.state = finished ? CarState::Finished : CarState::Running;
    const double a = 2 * std::numbers::pi * (laps - std::floor(laps));
    e.x = static_cast<float>(kRadius * std::cos(a));
    e.y = static_cast<float>(kRadius * std::sin(a));
    e.position = static_cast<std::uint8_t>(position);
    return e;
}

RaceRecord two_car_race() {
    RaceRecord record;
    record.total_laps = kLaps;
    record.lap_length = 3000;
    record.driver_colors = {{"AAA", {220, 40, 40}}, {"BBB", {40, 120, 220}}};
    for (int i = 0; i < kFrames; ++i) {
        Frame frame;
        frame.t = i * DT;
        // AAA comes first in every frame, so the frame's lap is the leader's lap.
        frame.drivers = {car_at("AAA", frame.t, 1), car_at("BBB", frame.t - 5, 2)};
        frame.lap = frame.drivers.front().lap;
        record.frames.push_back(std::move(frame));
    }
    // The crossings are worked out from the built frames, which is what the first test checks.
    record.lap_summary.crossings = leader_crossings(record.frames);
    return record;
}

struct ChartWindow {
    explicit ChartWindow(bool spoiler_safe) {
        RaceWindowOptions options;
        options.title = "Charts";
        options.spoiler_safe = spoiler_safe;
        window = std::make_unique<TarvellaWindow>(
            std::make_unique<RaceReplay>(two_car_race(), circle_lap(), 0.0,
                                         std::unique_ptr<TyreHealthProvider>{}),
            std::move(options));
        host = std::make_unique<toolkit::OffscreenHost>(
            *window, toolkit::OffscreenHost::Options{1280, 720, true});
        // The keys go through the host in order: pause, show the charts, then step the chart from
        // the race trace to positions.
        host->key_press(toolkit::Key::Space);  // pause
        host->key_press(toolkit::Key::C);
        host->key_press(toolkit::Key::N);  // race trace -> positions
    }
    int leader_lap_now() const {
        return leader_lap(window->replay().frame(window->current_frame_number()));
    }
    std::unique_ptr<TarvellaWindow> window;
    std::unique_ptr<toolkit::OffscreenHost> host;
};

TEST(ChartView, TheRecordKeepsEachCrossingOfTheLeader) {
    const RaceRecord record = two_car_race();
    const auto& crossings = record.lap_summary.crossings;
    // There is one crossing for each completed lap from 0 to 6, hence kLaps + 1.
    ASSERT_EQ(crossings.size(), static_cast<std::size_t>(kLaps + 1));
    for (int lap = 0; lap <= kLaps; ++lap) {
        EXPECT_EQ(crossings[lap].completed_lap, lap);
        // Lap N ends N x 100 s in; the last crossing is the flag.
        EXPECT_EQ(crossings[lap].frame, static_cast<int>(lap * kLapSeconds * FPS)) << lap;
        EXPECT_EQ(crossings[lap].order, (std::vector<std::string>{"AAA", "BBB"}));
    }
}

TEST(ChartView, ClickAtLapNSeeksToLapN) {
    ChartWindow w(false);
    ASSERT_TRUE(w.window->charts_shown());
    ASSERT_EQ(w.window->chart(), charts::ChartKind::Positions);
    const ChartView& view = w.window->chart_view();
    const toolkit::Rect plot = view.plot_rect();
    for (int lap : {1, 3, 6}) {
        // Clicking at lap - 0.5, the middle of lap N's span (2.5 for lap 3), must leave the leader
        // on lap N with the replay still paused.
        const double x = view.x_of_lap(lap - 0.5, w.window->chart_input());
        w.host->mouse_press(x, (plot.bottom + plot.top) / 2);
        w.host->mouse_release(x, (plot.bottom + plot.top) / 2);
        EXPECT_EQ(w.leader_lap_now(), lap);
        EXPECT_TRUE(w.window->playback().paused);
    }
    // A tab chooses its chart.
    const toolkit::Rect tab = view.tab_rect(charts::ChartKind::Strategy);
    w.host->mouse_press((tab.left + tab.right) / 2, (tab.bottom + tab.top) / 2);
    EXPECT_EQ(w.window->chart(), charts::ChartKind::Strategy);
}

TEST(ChartView, SpoilerSafeDrawsNothingRightOfTheCursor) {
    ChartWindow w(true);
    // Seeks to 250 s, midway through lap 3, so spoiler-safe mode must cut the axis before lap 6.
    w.window->apply(command::Seek{2.5 * kLapSeconds * FPS});
    const ChartViewInput input = w.window->chart_input();
    const ChartView& view = w.window->chart_view();
    // The lap axis ends short of the race's six laps.
    EXPECT_LT(view.lap_range(input).second, kLaps);
    w.host->render();
    const toolkit::Rect plot = view.plot_rect();
    const double cursor = view.cursor_x(input);
    // The cursor is kept 10 px away from both plot edges so there are columns to sample on each
    // side of it.
    ASSERT_GT(cursor, plot.left + 10);
    ASSERT_LT(cursor, plot.right - 10);
    const toolkit::Color backdrop{16, 18, 26};
    int drawn_left = 0;
    // Every other pixel is sampled, 3 px inside the plot to skip its border. A band of 3 px either
    // side of the cursor is skipped because the cursor line itself is drawn there, and everything
    // right of that band must be bare backdrop.
    for (int y = static_cast<int>(plot.bottom) + 3; y < plot.top - 3; y += 2) {
        for (int x = static_cast<int>(plot.left) + 3; x < plot.right - 3; x += 2) {
            const toolkit::Color c = w.host->pixel(x, y);
            if (x > cursor + 3)
                ASSERT_EQ(c, backdrop) << x << "," << y;
            else if (x < cursor - 3 && !(c == backdrop))
                ++drawn_left;
        }
    }
    // At least 50 sampled pixels left of the cursor must differ from the backdrop.
    EXPECT_GT(drawn_left, 50);  // both cars' lines up to the cursor
}

}  // namespace
}  // namespace tarvella
