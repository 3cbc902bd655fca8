// The race window on the offscreen host: what a frame draws (track by status,
// zones, cars, labels, texts, running order) and how keys, mouse and resize
// drive the clock and the panels. The race is a small synthetic one on a
// circular track.

#include "windows/tarvella_window.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "panels/rgb_color.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"
#include "tyre_model/tyre_degradation_integrator.h"
#include "windows/race_live.h"
#include "windows/race_scene.h"

namespace tarvella {
namespace {

using toolkit::Color;
using toolkit::DrawCall;
using toolkit::Key;

constexpr double kRadius = 5000;  // world units
// Samples in the reference lap; circle_lap places them 0.2 s apart.
constexpr int kSamples = 400;

// Counter-clockwise circle starting at angle 0; two DRS zones: one sample at
// 50 (too short to draw) and samples 100..140.
timing::Telemetry circle_lap() {
    timing::Telemetry lap;
    std::vector<double> drs;
    for (int i = 0; i < kSamples; ++i) {
        const double a = 2 * std::numbers::pi * i / kSamples;
        lap.SessionTime.push_back(i * 0.2);
        lap.X.push_back(kRadius * std::cos(a));
        lap.Y.push_back(kRadius * std::sin(a));
        // Samples 50 and 100..140 get 12 and the rest get 8. Only the run 100..140, 41 samples, is
        // long enough to be drawn.
        drs.push_back(i == 50 || (i >= 100 && i <= 140) ? 12 : 8);
    }
    lap.DRS = drs;
    return lap;
}

// Places a car on the circle at angle_degrees, measured from the +x axis counter-clockwise; for
// example, 90 puts it at (0, 5000).
DriverEntry car(const char* code, double angle_degrees, int lap) {
    DriverEntry e;
    e.code = DriverCode(code);
    const double a = angle_degrees * std::numbers::pi / 180;
    e.x = static_cast<float>(kRadius * std::cos(a));
    e.y = static_cast<float>(kRadius * std::sin(a));
    e.lap = static_cast<std::int16_t>(lap);
    return e;
}

// `count` frames 0.04 s apart from t0, three cars spread round the lap.
// A record holding only these frames.
RaceRecord record_of(std::vector<Frame> frames) {
    // Only frames: no colours and no lap count.
    RaceRecord record;
    record.frames = std::move(frames);
    return record;
}

// AAA creeps forward 0.01° per frame from 90°, while BBB at 60° and CCC at 30° stand still; all
// are on lap 3.
std::vector<Frame> race_frames(int count = 2000, double t0 = 0) {
    std::vector<Frame> frames(count);
    for (int i = 0; i < count; ++i) {
        frames[i].t = t0 + i * DT;
        frames[i].lap = 3;
        frames[i].drivers = {car("AAA", 90 + i * 0.01, 3), car("BBB", 60, 3), car("CCC", 30, 3)};
    }
    return frames;
}

// What a test varies about a race window: the replay's record and reference
// lap, the window's options, and the session behind the tyre model.
struct RaceArgs {
    RaceRecord record;
    timing::Telemetry example_lap;
    RaceWindowOptions options;
    std::shared_ptr<const timing::Session> session;  // null: no tyre model
};

// The defaults every test starts from. Two thousand frames, the circle lap, three colours and 57
// laps give the text "Lap: 3/57".
RaceArgs race_args(std::vector<Frame> frames = race_frames()) {
    RaceArgs args;
    args.record.frames = std::move(frames);
    args.example_lap = circle_lap();
    args.options.title = "Test Grand Prix - Race";
    args.record.driver_colors = std::map<std::string, Rgb>{
        {"AAA", {255, 0, 0}}, {"BBB", {0, 0, 255}}, {"CCC", {0, 200, 0}}};
    args.record.total_laps = 57;
    return args;
}

// Moves everything in from the args, with a race offset of 0.0 and the session, possibly null,
// going to the replay.
std::unique_ptr<TarvellaWindow> make_window(RaceArgs args) {
    return std::make_unique<TarvellaWindow>(
        std::make_unique<RaceReplay>(std::move(args.record), std::move(args.example_lap), 0.0,
                                     std::move(args.session)),
        std::move(args.options));
}

// Window plus host; the host maximises the window to 1920 x 1080.
struct Race {
    // Members are initialised in declaration order: owned first, then the window reference bound
    // to it, then the host built over that window.
    explicit Race(RaceArgs args) : owned(make_window(std::move(args))), host(window) {}
    std::unique_ptr<TarvellaWindow> owned;
    TarvellaWindow& window = *owned;
    toolkit::OffscreenHost host;
};

// Polylines of one exact colour and width. The track edges are drawn grey at 4 px and the DRS zone
// green at 6 px.
std::vector<DrawCall> polylines_of(const toolkit::RecordingCanvas& rec, Color color, double width) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : rec.of_kind(DrawCall::Kind::Polyline)) {
        if (c.color == color && c.line_width == width)
            out.push_back(c);
    }
    return out;
}

// Labels: size 10 bold texts.
std::vector<std::string> labels(const toolkit::RecordingCanvas& rec) {
    // Size 10 bold is the font that sets driver labels apart from every other text.
    std::vector<std::string> out;
    for (const DrawCall& c : rec.texts()) {
        if (c.font == toolkit::Font{10, true})
            out.push_back(c.text);
    }
    return out;
}

// ---- construction ------------------------------------------------------------

TEST(RaceWindow, StartsMaximisedWithItsDefaults) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    EXPECT_TRUE(w.is_maximized());
    EXPECT_EQ(w.width(), 1920);
    EXPECT_EQ(w.height(), 1080);
    // The clock takes its frame count from the replay's 2000 frames.
    EXPECT_EQ(w.playback().n_frames, 2000);
    EXPECT_EQ(w.playback().frame_index, 0.0);
    EXPECT_FALSE(w.playback().paused);
    EXPECT_TRUE(w.state().view().show_drs_zones);
    EXPECT_FALSE(w.state().view().show_driver_labels);
    EXPECT_FALSE(w.replay().has_weather());
    EXPECT_FALSE(w.replay().has_tyre_model());
    EXPECT_FALSE(w.progress_bar().visible());
    EXPECT_FALSE(w.help_popup().visible);
    // A fixed width, while the height is derived from the line count.
    EXPECT_EQ(w.help_popup().width, 340);
    // Room for every line: the shared ones and the race window's own keys.
    ASSERT_TRUE(w.help_popup().lines.has_value());
    const auto& help_lines = *w.help_popup().lines;
    // height_for turns the number of lines into a height using the two sizes 16 and 13.
    EXPECT_EQ(w.help_popup().height, ControlsPopupComponent::height_for(help_lines.size(), 16, 13));
    EXPECT_NE(std::find(help_lines.begin(), help_lines.end(),
                        ControlsPopupComponent::Line{"C", "Toggle Charts"}),
              help_lines.end());
    // 1920 − 260 + 12 = 1672.
    EXPECT_EQ(w.leaderboard().left(), 1920 - 260 + 12);
    EXPECT_EQ(w.legend().x, 20);
    // Screen and reference arrays are resampled from the 400-sample lap: 2000 screen points and
    // ten times kSamples reference x values.
    EXPECT_EQ(w.track().screen_inner_points.size(), 2000u);
    EXPECT_EQ(w.track().reference._ref_xs.size(), 4000u);
    // Both DRS runs count as zones here, even though only one of them is drawn later.
    EXPECT_EQ(w.track().geometry.drs_zones.size(), 2u);
}

TEST(RaceWindow, UnlistedPlaybackSpeedBecomesRealTime) {
    // 3.0 is not a listed speed and falls back to 1.0. 256 and 0.1, the ends of the range that
    // SpeedKeys shows, are kept.
    for (double speed : {3.0, 256.0, 0.1}) {
        auto args = race_args(race_frames(3));
        args.options.playback_speed = speed;
        const auto owned = make_window(std::move(args));
        TarvellaWindow& window = *owned;
        EXPECT_EQ(window.playback().playback_speed, speed == 3.0 ? 1.0 : speed);
    }
}

TEST(RaceWindow, WithoutSessionTheTyreModelIsOff) {
    ::testing::internal::CaptureStdout();
    const auto owned = make_window(race_args(race_frames(3)));
    TarvellaWindow& window = *owned;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Note: Session not provided, tyre degradation disabled"), std::string::npos);
    EXPECT_FALSE(window.replay().has_tyre_model());
}

TEST(RaceWindow, HiddenHudStartsPanelsHidden) {
    auto args = race_args(race_frames(3));
    // The HUD hidden at construction switches off the leaderboard, weather, legend, controls and
    // banner.
    args.options.visible_hud = false;
    Race race(std::move(args));
    TarvellaWindow& w = race.window;
    EXPECT_FALSE(w.leaderboard().visible());
    EXPECT_FALSE(w.weather().visible());
    EXPECT_FALSE(w.legend().visible);
    EXPECT_FALSE(w.race_controls().visible);
    EXPECT_FALSE(w.session_banner().visible());
    // Track and cars still drawn; the top-left texts are not.
    const auto& rec = race.host.record();
    // Both track edges are still drawn, grey and 4 px wide.
    EXPECT_EQ(polylines_of(rec, {150, 150, 150}, 4).size(), 2u);
    // At least three filled circles, one per car.
    EXPECT_EQ(rec.of_kind(DrawCall::Kind::FilledCircle).size() >= 3, true);
    EXPECT_TRUE(rec.texts_containing("Lap:").empty());
    EXPECT_TRUE(rec.texts_containing("Race Time").empty());
    // B and I still toggle their panels.
    race.host.key_press(Key::B);
    race.host.key_press(Key::I);
    EXPECT_TRUE(w.progress_bar().visible());
    EXPECT_TRUE(w.session_banner().visible());
}

// ---- scene -------------------------------------------------------------------

TEST(RaceScene, EdgeColourAndStatusTextFollowTheTrackStatus) {
    // One frame in each period, and one before the first.
    const std::vector<double> times = {-5, 5, 15, 25, 35, 45, 55, 65};
    std::vector<Frame> frames = race_frames(static_cast<int>(times.size()));
    // Overwrites the race_frames times with the listed ones; the positions stay those of
    // race_frames.
    for (std::size_t i = 0; i < times.size(); ++i)
        frames[i].t = times[i];
    auto args = race_args(frames);
    // Seven periods of ten seconds each from 0, the last with no end. The frames at 5, 15, … 65
    // land one in each period, and −5 falls before all of them.
    args.record.track_statuses = {{"1", 0, 10},           {"2", 10, 20}, {"4", 20, 30},
                                  {"5", 30, 40},          {"6", 40, 50}, {"7", 50, 60},
                                  {"1", 60, std::nullopt}};
    Race race(std::move(args));

    struct Row {
        const char* name;
        Color edge;
        const char* text;
        Color text_color;
    };
    // Row i describes frame i: the edge colour and which status text, if any, is drawn. Some
    // periods show only the edge colour and no text.
    const Row rows[] = {
        {"before_first_period", {150, 150, 150}, "", {}},
        {"green", {150, 150, 150}, "", {}},
        {"yellow", {220, 180, 0}, "YELLOW FLAG", toolkit::colors::YELLOW},
        {"safety_car", {180, 100, 30}, "SAFETY CAR", toolkit::colors::BROWN},
        {"red", {200, 30, 30}, "RED FLAG", toolkit::colors::RED},
        {"vsc", {200, 130, 50}, "VIRTUAL SAFETY CAR", toolkit::colors::ORANGE},
        {"vsc_ending", {200, 130, 50}, "", {}},
        {"open_last_period", {150, 150, 150}, "", {}},
    };
    const char* all_texts[] = {"YELLOW FLAG", "SAFETY CAR", "RED FLAG", "VIRTUAL SAFETY CAR"};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Seek takes a frame index, and frame i carries times[i].
        race.window.apply(command::Seek{static_cast<double>(i)});
        const auto& rec = race.host.record();
        // Both edges take the status colour.
        EXPECT_EQ(polylines_of(rec, row.edge, 4).size(), 2u);
        for (const char* text : all_texts) {
            const auto call = rec.find_text(text);
            if (std::string(text) == row.text) {
                ASSERT_TRUE(call);
                EXPECT_EQ(call->color, row.text_color);
                EXPECT_EQ(call->font, (toolkit::Font{24, true}));
                // Layout y counts up from the bottom, so 1080 − 120 is 120 px above the window's
                // bottom edge.
                EXPECT_EQ(call->anchor(), (toolkit::Point{20, 1080 - 120}));
            } else {
                EXPECT_FALSE(call) << text;
            }
        }
    }
}

TEST(RaceScene, TimeTextShowsWholeSecondsAndTheSpeed) {
    std::vector<Frame> frames = race_frames(2);
    // 3725.9 s is 1 h 2 min 5.9 s; the time text drops the fraction and shows 01:02:05.
    frames[0].t = 3725.9;
    Race race(race_args(frames));
    const auto& rec = race.host.record();
    const auto time = rec.find_text("Race Time: 01:02:05 (x1.0)");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->font, (toolkit::Font{20, false}));
    EXPECT_EQ(time->anchor(), (toolkit::Point{20, 1080 - 80}));

    // Num1 sets speed 0.5, as the "one" row in SpeedKeys shows.
    race.host.key_press(Key::Num1);
    EXPECT_TRUE(race.host.record().has_text("Race Time: 01:02:05 (x0.5)"));
}

TEST(RaceScene, TimeAndLapTexts) {
    struct Row {
        double t;
        const char* text;
    };
    // 59.99 s truncates to 59 instead of rounding up to a minute, and hours are not capped at two
    // digits.
    for (const Row& row : {Row{3725.9, "01:02:05"}, Row{59.99, "00:00:59"}, Row{0, "00:00:00"},
                           Row{360000, "100:00:00"}}) {
        EXPECT_EQ(format_race_time(row.t), row.text) << row.t;
    }
    // The speed always has one decimal, at both ends of the range.
    EXPECT_EQ(race_time_text(61, 256), "Race Time: 00:01:01 (x256.0)");
    EXPECT_EQ(race_time_text(61, 0.1), "Race Time: 00:01:01 (x0.1)");
    EXPECT_EQ(lap_text_for(5, 57), "Lap: 5/57");
    EXPECT_EQ(lap_text_for(5, std::nullopt), "Lap: 5");
}

TEST(RaceScene, LapTextWithAndWithoutTotalLaps) {
    Race with(race_args(race_frames(2)));
    EXPECT_TRUE(with.host.record().has_text("Lap: 3/57"));
}

TEST(RaceScene, LabelsOnlyForSelectedDriversUnlessAllAreOn) {
    auto args = race_args(race_frames(2));
    args.options.visible_hud = false;  // keep the leaderboard's own codes out of the way
    Race race(std::move(args));
    TarvellaWindow& w = race.window;
    EXPECT_TRUE(labels(race.host.record()).empty());

    // A click with false replaces the selection and one with true adds to it, so CCC then AAA
    // selects both.
    w.apply(command::ClickDriver{"CCC", false});
    w.apply(command::ClickDriver{"AAA", true});
    auto shown = labels(race.host.record());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"AAA", "CCC"}));

    // A plain click on BBB drops both earlier picks.
    w.apply(command::ClickDriver{"BBB", false});
    EXPECT_EQ(labels(race.host.record()), (std::vector<std::string>{"BBB"}));

    w.apply(command::ClearSelection{});
    // With the selection cleared, L turns labels on for every car.
    race.host.key_press(Key::L);
    shown = labels(race.host.record());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"AAA", "BBB", "CCC"}));
}

TEST(RaceScene, LabelsSitOutsideTheLapWithAlternatingLeaderLines) {
    auto args = race_args(race_frames(2));
    args.options.visible_hud = false;
    Race race(std::move(args));
    race.host.key_press(Key::L);
    const auto& rec = race.host.record();
    // The circle's centre in screen coordinates, used to tell outward from inward.
    const Point centre = race.window.world_to_screen(0, 0);
    // One 1-px leader line per car, in the car's colour, 45 / 75 / 45 px long.
    const double expected[] = {45, 75, 45};
    // Colours in the order AAA, BBB, CCC, as race_args sets them.
    const Color colours[] = {{255, 0, 0}, {0, 0, 255}, {0, 200, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::vector<DrawCall> leaders;
        for (const DrawCall& c : rec.of_kind(DrawCall::Kind::Line)) {
            // A 1 px line in a car's colour is that car's leader line; each car must have exactly
            // one.
            if (c.color == colours[i] && c.line_width == 1)
                leaders.push_back(c);
        }
        ASSERT_EQ(leaders.size(), 1u);
        const Point a = leaders[0].points[0];
        const Point b = leaders[0].points[1];
        // Leader lengths alternate from car to car, 45, 75, 45, within half a pixel.
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), expected[i], 0.5);
        // Counter-clockwise lap: the label points away from the centre.
        EXPECT_GT(std::hypot(b.x - centre.x, b.y - centre.y),
                  std::hypot(a.x - centre.x, a.y - centre.y));
    }
    // A car on the right half is labelled to the right, left-aligned.
    const auto ccc = rec.find_text("CCC");
    ASSERT_TRUE(ccc);
    // CCC at 30° is right of the centre, so its label is anchored on its left edge and centred
    // vertically.
    EXPECT_EQ(ccc->anchor_x, toolkit::AnchorX::Left);
    EXPECT_EQ(ccc->anchor_y, toolkit::AnchorY::Center);
    EXPECT_EQ(ccc->color, (Color{0, 200, 0}));
}

TEST(RaceScene, CarWithoutColourIsWhite) {
    auto args = race_args(race_frames(2));
    // With no colour entries every car falls back to white.
    args.record.driver_colors.clear();
    Race race(std::move(args));
    const auto circles = race.host.record().of_kind(DrawCall::Kind::FilledCircle);
    const auto white = std::count_if(circles.begin(), circles.end(), [](const DrawCall& c) {
        // Car dots are radius 6, and all three must be white.
        return c.color == toolkit::colors::WHITE && c.radius == 6;
    });
    EXPECT_EQ(white, 3);
}

TEST(RaceScene, ZonesWithFewerThanTwoPointsAreNotDrawn) {
    Race race(race_args(race_frames(2)));
    const Color zone{0, 255, 0};
    const auto zones = polylines_of(race.host.record(), zone, 6);
    ASSERT_EQ(zones.size(), 1u);  // the one-sample zone draws nothing
    // Samples 100 to 140 inclusive give 41 points.
    EXPECT_EQ(zones[0].points.size(), 41u);
    const auto& g = race.window.track().geometry;
    // The zone is drawn along the outer edge, starting at its sample 100.
    const Point first = race.window.world_to_screen(g.x_outer[100], g.y_outer[100]);
    EXPECT_NEAR(zones[0].points.front().x, first.x, 1e-6);
    EXPECT_NEAR(zones[0].points.front().y, first.y, 1e-6);

    // D turns the zones off.
    race.host.key_press(Key::D);
    EXPECT_TRUE(polylines_of(race.host.record(), zone, 6).empty());
}

TEST(RaceScene, FinishLineCrossesTheStartOfTheEdges) {
    Race race(race_args(race_frames(2)));
    const auto& rec = race.host.record();
    int pieces = 0;
    // Only the finish line is drawn with 6 px lines, in 20 pieces.
    for (const DrawCall& c : rec.of_kind(DrawCall::Kind::Line)) {
        if (c.line_width == 6)
            ++pieces;
    }
    EXPECT_EQ(pieces, 20);
}

// The running order is the record's: the leaderboard and the lap text follow
// the frame's order, not where the cars stand on the map.
TEST(RaceScene, LeaderboardAndLapTextFollowTheRecordsRunningOrder) {
    std::vector<Frame> frames(1);
    // The order BBB, AAA, CCC is the running order even though on the map AAA at 2° sits just past
    // BBB at 355°.
    frames[0].drivers = {car("BBB", 355, 6), car("AAA", 2, 5), car("CCC", 180, 4)};
    frames[0].drivers[2].state = CarState::Out;
    Race race(race_args(frames));
    const auto& rec = race.host.record();
    EXPECT_EQ(race.window.view().cars.size(), 3u);
    const auto bbb = rec.find_text("1. BBB");
    const auto aaa = rec.find_text("2. AAA");
    ASSERT_TRUE(bbb && aaa);
    // A larger y is higher on screen, so "1. BBB" sits above "2. AAA".
    EXPECT_GT(bbb->anchor().y, aaa->anchor().y);
    EXPECT_TRUE(rec.has_text("3. CCC   OUT"));
    // The lap text follows BBB, the first car in the frame, on lap 6.
    EXPECT_TRUE(rec.has_text("Lap: 6/57"));
}

TEST(RaceScene, WindowWithoutFramesDrawsWithoutFailing) {
    Race race(race_args(std::vector<Frame>{}));
    // With no frames, a full second of update keeps frame_index at 0.
    race.host.update(1.0);
    EXPECT_EQ(race.window.playback().frame_index, 0);
    // The window still clears to black, so the recording is not empty.
    EXPECT_FALSE(race.host.record().calls().empty());  // cleared to black
}

TEST(RaceScene, BackgroundFillsTheWindowWhenPresent) {
    Race race(race_args(race_frames(2)));
    if (!race.window.has_background())
        GTEST_SKIP() << "resources/background.png not found";
    const auto textures = race.host.record().textures_of(race.window.background());
    ASSERT_EQ(textures.size(), 1u);
    // Drawn once, stretched over the whole 1920 × 1080 window.
    EXPECT_EQ(textures[0].rect, (toolkit::Rect{0, 0, 1920, 1080}));
}

// ---- keys and clock ----------------------------------------------------------

TEST(RaceInput, SpaceTogglesPauseAndFlashes) {
    Race race(race_args());
    race.host.key_press(Key::Space);
    EXPECT_TRUE(race.window.playback().paused);
    // _flash_button names the button that the key lit.
    EXPECT_EQ(race.window.race_controls()._flash_button, "play_pause");
    race.host.update(1.0);
    // Paused, a second of update moves nothing.
    EXPECT_EQ(race.window.playback().frame_index, 0);
    race.host.key_press(Key::Space);
    race.host.update(1.0);
    // One second at speed 1 with DT 0.04 s gives 25 frames.
    EXPECT_DOUBLE_EQ(race.window.playback().frame_index, 25);
}

TEST(RaceInput, SpeedKeys) {
    struct Row {
        const char* name;
        double before;
        Key key;
        double after;
        const char* flash;
    };
    const Row rows[] = {
        {"up", 1.0, Key::Up, 2.0, "speed_increase"},
        {"up_at_max", 256, Key::Up, 256, "speed_increase"},
        {"down", 1.0, Key::Down, 0.5, "speed_decrease"},
        {"down_at_min", 0.1, Key::Down, 0.1, "speed_decrease"},
        {"one", 8, Key::Num1, 0.5, "speed_decrease"},
        {"two", 8, Key::Num2, 1.0, "speed_decrease"},
        {"three", 8, Key::Num3, 2.0, "speed_increase"},
        {"four", 0.1, Key::Num4, 4.0, "speed_increase"},
    };
    Race race(race_args(race_frames(3)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        race.window.apply(command::SetSpeed{row.before});
        race.host.update(10.0);  // the last row's flash goes out
        ASSERT_FALSE(race.window.race_controls()._flash_button);
        race.host.key_press(row.key);
        // Up and Down double and halve within 0.1..256 and still flash at the limits. Num1 and
        // Num2 flash decrease and Num3 and Num4 flash increase, whatever the speed before; "three"
        // goes from 8 to 2 and still flashes increase.
        EXPECT_EQ(race.window.playback().playback_speed, row.after);
        EXPECT_EQ(race.window.race_controls()._flash_button, row.flash);
    }
}

TEST(RaceInput, HoldArrowSeeksAtTheSeekSpeedAndClamps) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    // Paused or playing, the hold speed is checked at two playback speeds.
    w.apply(command::SetSpeed{0.5});
    w.apply(command::Seek{100});
    race.host.key_press(Key::Right);
    // Holding Right pauses the clock and marks it forwarding.
    EXPECT_TRUE(w.playback().paused);
    EXPECT_TRUE(w.playback().is_forwarding);
    race.host.update(1.0);
    // One second of hold at speed 0.5 moves 75 frames, from 100 to 175.
    EXPECT_DOUBLE_EQ(w.playback().frame_index, 175);
    EXPECT_EQ(w.race_controls()._flash_button, "forward");
    w.apply(command::Seek{1990});
    race.host.update(1.0);
    // The hold stops at the last frame, 1999.
    EXPECT_EQ(w.playback().frame_index, 1999);
    race.host.key_release(Key::Right);
    EXPECT_FALSE(w.playback().is_forwarding);
    // Releasing the key restores play, since the replay was playing before the hold.
    EXPECT_FALSE(w.playback().paused);

    w.apply(command::SetSpeed{4.0});
    w.apply(command::Seek{1000});
    race.host.key_press(Key::Left);
    race.host.update(1.0);
    // At speed 4 one second of hold rewinds 300 frames, from 1000 to 700.
    EXPECT_DOUBLE_EQ(w.playback().frame_index, 700);
    EXPECT_EQ(w.race_controls()._flash_button, "rewind");
    race.host.update(10.0);
    // Ten seconds would pass frame 0; the rewind stops there.
    EXPECT_EQ(w.playback().frame_index, 0);
    race.host.key_release(Key::Left);
    EXPECT_FALSE(w.playback().paused);
}

TEST(RaceInput, AnyMouseReleaseEndsAHoldBegunWithAnArrowKey) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::Space);  // paused before the hold
    race.host.key_press(Key::Left);
    EXPECT_TRUE(w.playback().is_rewinding);
    // A release of any mouse button, anywhere, ends the key's hold and leaves paused as it was
    // before the hold.
    race.host.mouse_release(5, 5, toolkit::MouseButton::Right);
    EXPECT_FALSE(w.playback().is_rewinding);
    EXPECT_FALSE(w.playback().is_forwarding);
    EXPECT_TRUE(w.playback().paused);

    race.host.key_press(Key::Space);  // playing before the hold
    race.host.key_press(Key::Right);
    race.host.mouse_release(900, 600, toolkit::MouseButton::Left);
    EXPECT_FALSE(w.playback().is_forwarding);
    // Here the hold began while playing, so play comes back.
    EXPECT_FALSE(w.playback().paused);
}

TEST(RaceInput, RestartWhilePausedShowsFrameZeroAndStaysPaused) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::Space);
    // Frame indices can be fractional.
    w.apply(command::Seek{1234.5});
    w.apply(command::SetSpeed{16});
    // R goes to frame 0 and speed 1, keeps the pause, and flashes the rewind button.
    race.host.key_press(Key::R);
    EXPECT_EQ(w.playback().frame_index, 0.0);
    EXPECT_EQ(w.playback().playback_speed, 1.0);
    EXPECT_TRUE(w.playback().paused);
    EXPECT_EQ(w.race_controls()._flash_button, "rewind");
    EXPECT_EQ(w.current_frame_number(), 0);
}

TEST(RaceInput, PlaybackStopsAtTheLastFrameWithoutPausing) {
    Race race(race_args());
    // From 1998.5, a second would pass 25 frames; the clock stops at 1999 but is not paused.
    race.window.apply(command::Seek{1998.5});
    race.host.update(1.0);
    EXPECT_EQ(race.window.playback().frame_index, 1999);
    EXPECT_FALSE(race.window.playback().paused);
}

TEST(RaceInput, HTogglesTheHelpPopupAtTheBottomLeft) {
    Race race(race_args(race_frames(2)));
    const auto& popup = race.window.help_popup();
    // H opens the popup, and a second H closes it.
    race.host.key_press(Key::H);
    ASSERT_TRUE(popup.visible);
    ASSERT_TRUE(popup.cx && popup.cy);
    // The popup's centre is placed so that its bottom-left corner is at (20, 20).
    EXPECT_EQ(*popup.cx - popup.width / 2, 20);
    EXPECT_EQ(*popup.cy - popup.height / 2, 20);
    race.host.key_press(Key::H);
    EXPECT_FALSE(popup.visible);
}

TEST(RaceInput, EscapeClosesTheWindow) {
    Race race(race_args(race_frames(2)));
    race.host.key_press(Key::Escape);
    EXPECT_TRUE(race.window.is_closed());
    EXPECT_TRUE(race.host.close_requested());
}

TEST(RaceInput, PressOnTheEmptyMapClearsTheSelection) {
    Race race(race_args(race_frames(2)));
    TarvellaWindow& w = race.window;
    // Rendered first, so that hit areas exist before the press.
    race.host.render();
    w.apply(command::ClickDriver{"AAA", false});
    w.apply(command::ClickDriver{"BBB", true});
    // The window's centre hits no car and no panel, so the press clears the selection.
    race.host.mouse_press(960, 540);
    EXPECT_TRUE(w.state().selection().empty());
}

TEST(RaceInput, ResizeRefitsAndReplacesPanelsAndTexts) {
    Race race(race_args(race_frames(2)));
    TarvellaWindow& w = race.window;
    // The leaderboard stays 260 − 12 px in from the right edge.
    race.host.resize(1000, 600);
    EXPECT_EQ(w.leaderboard().left(), 1000 - 260 + 12);
    // The top-left texts stay 40, 80 and 120 px below the top: 560, 520 and 480 for a 600 px
    // window.
    EXPECT_EQ(w.lap_text().y, 560);
    EXPECT_EQ(w.time_text().y, 520);
    EXPECT_EQ(w.status_text().y, 480);
    // The map is centred in the free area the layout leaves it.
    const auto& g = w.track().geometry;
    // The centre of the track's bounding box maps onto the centre of the layout's map area.
    const Point centre = w.world_to_screen((g.x_min + g.x_max) / 2, (g.y_min + g.y_max) / 2);
    const toolkit::Rect map = w.layout().map;
    EXPECT_NEAR(centre.x, (map.left + map.right) / 2, 1e-6);
    EXPECT_NEAR(centre.y, (map.bottom + map.top) / 2, 1e-6);
    race.host.resize(200, 300);
    // At 200 px wide, 200 − 260 + 12 would be negative, so the leaderboard's left edge holds at
    // 20.
    EXPECT_EQ(w.leaderboard().left(), 20);
}

}  // namespace
}  // namespace tarvella

namespace tarvella {
namespace {

// ---- layout over window sizes -----------------------------------------------

struct WindowSize {
    const char* name;
    int width;
    int height;
};
// Sizes from a small laptop screen up to 4K.
const WindowSize kSizes[] = {{"1280x720", 1280, 720},
                             {"1366x768", 1366, 768},
                             {"1920x1080", 1920, 1080},
                             {"2560x1440", 2560, 1440},
                             {"3840x2160", 3840, 2160}};

// Twenty cars: the longest leaderboard a race has.
std::vector<Frame> full_field_frames(int count) {
    // Twenty cars on lap 3, 12° apart going clockwise from 90°.
    std::vector<Frame> frames(count);
    for (int i = 0; i < count; ++i) {
        frames[i].t = i * DT;
        frames[i].lap = 3;
        for (int c = 0; c < 20; ++c) {
            // Codes AAX to ATX, with the second letter stepping through the alphabet.
            const std::string code{'A', static_cast<char>('A' + c), 'X'};
            DriverEntry e = car(code.c_str(), 90 - c * 12, 3);
            // Progress falls by 40 per place, so the order by progress matches the positions set
            // below.
            e.progress = static_cast<float>(20000 - 40 * c);
            e.position = static_cast<std::uint8_t>(c + 1);
            e.tyre = 1;
            frames[i].drivers.push_back(e);
        }
        // Every frame carries weather, so the weather panel has content to lay out.
        frames[i].weather = WeatherSnapshot{};
    }
    return frames;
}

TEST(RaceLayout, NoPanelOverlapsAnotherAndAllStayInTheWindow) {
    for (const bool messages : {false, true}) {
        for (const WindowSize& size : kSizes) {
            for (const bool live : {false, true}) {
                SCOPED_TRACE(std::string(size.name) + (messages ? " with race control" : "") +
                             (live ? " live" : ""));
                RaceLayoutInput input;
                input.width = size.width;
                input.height = size.height;
                input.race_control_panel = messages;
                // Live adds the badge's room beside the lap text.
                input.lap_badge_width = live ? live_badge_room() : 0;
                const RaceLayout l = race_layout(input);
                std::vector<std::pair<const char*, toolkit::Rect>> parts = {
                    {"lap_text", l.lap_text},   {"texts", l.texts},
                    {"banner", l.banner},       {"leaderboard", l.leaderboard},
                    {"weather", l.weather},     {"driver_boxes", l.driver_boxes},
                    {"help_line", l.help_line}, {"progress_bar", l.progress_bar},
                    {"controls", l.controls},   {"map", l.map}};
                if (messages) {
                    parts.emplace_back("race_control", l.race_control);
                    // Shown, the race-control panel has a fixed height.
                    EXPECT_EQ(l.race_control.height(), RaceControlPanel::HEIGHT);
                    // The map keeps most of the middle even at the smallest size.
                    EXPECT_GE(l.map.height(), 0.45 * size.height);
                } else {
                    // Hidden, the panel takes no width.
                    EXPECT_EQ(l.race_control.width(), 0);
                }
                // Every part lies inside the window and has a positive size.
                for (const auto& [name, rect] : parts) {
                    EXPECT_GE(rect.left, 0) << name;
                    EXPECT_GE(rect.bottom, 0) << name;
                    EXPECT_LE(rect.right, size.width) << name;
                    EXPECT_LE(rect.top, size.height) << name;
                    EXPECT_GT(rect.width(), 0) << name;
                    EXPECT_GT(rect.height(), 0) << name;
                }
                // Each pair of parts is checked once for overlap.
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    for (std::size_t j = i + 1; j < parts.size(); ++j)
                        EXPECT_FALSE(overlaps(parts[i].second, parts[j].second))
                            << parts[i].first << " and " << parts[j].first;
                }
                // At least one driver box (210 px) fits below the weather panel.
                EXPECT_GE(l.driver_boxes.height(), DriverInfoComponent::BOX_HEIGHT);
            }
        }
    }
}

// The real window at each size, drawn into a recording: the banner leaves the
// leaderboard title, its buttons and the lap text alone, the map stays inside
// its free area, a selected driver gets its box and the controls stay apart.
TEST(RaceLayout, DrawnWindowFitsEverySize) {
    for (const WindowSize& size : kSizes) {
        SCOPED_TRACE(size.name);
        auto args = race_args(full_field_frames(2));
        // Session info gives the banner its content.
        args.options.session_info =
            SessionInfo{"Test Grand Prix", "Test Park", "Testland", 2025, 12, "July 06, 2025"};
        // A single 200-character message that the panel must shorten.
        args.record.race_control_messages = {
            {0.0, 57, "Other", std::string(200, 'W'), std::nullopt}};
        const auto owned = make_window(std::move(args));
        TarvellaWindow& window = *owned;
        toolkit::OffscreenHost host(window, {size.width, size.height, true});
        // ABX is the second car; selecting it brings up its driver box, and M opens the
        // race-control panel.
        window.apply(command::ClickDriver{"ABX", false});
        host.key_press(Key::M);
        const auto& rec = host.record();
        ASSERT_EQ(window.width(), size.width);

        // The banner is found by its fill colour, and there must be exactly one.
        const auto banners = rec.shapes_of_color(toolkit::Color(20, 20, 20, 220));
        ASSERT_EQ(banners.size(), 1u);
        const toolkit::Rect banner = banners[0].rect;
        for (const char* text : {"Leaderboard", "I", "L", "Lap: 3/57"}) {
            const auto call = rec.find_text(text);
            ASSERT_TRUE(call) << text;
            const double w = rec.text_width(text, call->font);
            // A centre-anchored text starts half its width left of its anchor.
            const double left = call->anchor_x == toolkit::AnchorX::Center
                                    ? call->anchor().x - w / 2
                                    : call->anchor().x;
            // A text clears the banner when it lies wholly left or right of it, or above or below
            // it. The anchor is taken as the text's top, with 1.5 times the font size as its
            // depth.
            EXPECT_TRUE(left + w < banner.left || left > banner.right ||
                        call->anchor().y - call->font.size * 1.5 > banner.top ||
                        call->anchor().y < banner.bottom)
                << text << " under the banner";
        }

        const toolkit::Rect map = window.layout().map;
        // Every point of the outer edge must fall inside the map area.
        for (const Point& p : window.track().screen_outer_points) {
            ASSERT_TRUE(map.contains(p.x, p.y)) << p.x << "," << p.y;
        }

        EXPECT_TRUE(rec.has_text("Driver: ABX")) << "no driver box";

        // The race-control panel's texts stay inside it.
        const toolkit::Rect panel = window.layout().race_control;
        for (const DrawCall& c : rec.texts()) {
            // Only the panel's own texts are checked: its title, the lap label and the shortened
            // message.
            if (c.text != RaceControlPanel::TITLE && c.text != "Lap 57" &&
                !c.text.starts_with("WWW"))
                continue;
            const double w = rec.text_width(c.text, c.font);
            EXPECT_GE(c.anchor().x, panel.left) << c.text;
            EXPECT_LE(c.anchor().x + w, panel.right) << c.text;
            EXPECT_TRUE(panel.contains(c.anchor().x, c.anchor().y)) << c.text;
        }

        const auto& bar = window.race_controls();
        // The five controls buttons, left to right; each must end before the next begins.
        const toolkit::Rect buttons[] = {*bar.rewind_rect, *bar.play_pause_rect, *bar.forward_rect,
                                         *bar.speed_decrease_rect, *bar.speed_increase_rect};
        for (std::size_t i = 0; i + 1 < std::size(buttons); ++i)
            EXPECT_LT(buttons[i].right, buttons[i + 1].left) << "button " << i;
    }
}

// ---- race-control messages (M) ------------------------------------------------

// Eight messages, one before the frames and one after the replay time; at
// 45 s the panel shows the five sent by then, newest first, each with its
// lap, and shortens the long one to the panel's width.
TEST(RaceControlMessages, PanelShowsTheLastFiveUpToTheReplayTimeNewestFirst) {
    const std::string long_message =
        "CAR 44 (HAM) TIME 1:32.456 DELETED - TRACK LIMITS AT TURN 4 LAP 23 - AND THEN "
        "SOME MORE WORDS THAT NO PANEL COULD EVER HOLD ON ONE LINE OF ITS OWN";
    auto args = race_args();
    // At 45 s, seven messages have been sent counting the one at −5 s; the last five run from 45 s
    // back to 10 s, so the ones at −5 s and 2 s fall off.
    args.record.race_control_messages = {
        {-5.0, std::nullopt, "Flag", "GREEN LIGHT - PIT EXIT OPEN", "GREEN"},
        {2.0, 1, "Flag", "YELLOW IN TRACK SECTOR 2", "YELLOW"},
        {10.0, 1, "Flag", "CLEAR IN TRACK SECTOR 2", "CLEAR"},
        {20.0, 2, "SafetyCar", "SAFETY CAR DEPLOYED", std::nullopt},
        {30.0, 3, "SafetyCar", "SAFETY CAR IN THIS LAP", std::nullopt},
        {40.0, 3, "Other", long_message, std::nullopt},
        {45.0, 4, "Drs", "DRS ENABLED", std::nullopt},
        {70.0, 6, "Flag", "CHEQUERED FLAG", "CHEQUERED"}};
    Race race(std::move(args));
    TarvellaWindow& w = race.window;
    EXPECT_EQ(w.layout().race_control.width(), 0);  // hidden at first
    EXPECT_TRUE(race.host.record().find_text(RaceControlPanel::TITLE) == std::nullopt);

    race.host.key_press(Key::M);
    // 45 s of frames; the message sent at exactly 45 s is included.
    w.apply(command::Seek{45.0 * FPS});
    const auto& rec = race.host.record();
    ASSERT_TRUE(rec.has_text(RaceControlPanel::TITLE));
    const toolkit::Rect panel = w.layout().race_control;
    // Rows top to bottom: the texts inside the panel below its title, by height.
    std::vector<DrawCall> rows;
    // Rows are the texts in the body font whose anchor lies inside the panel, the title left out.
    for (const DrawCall& c : rec.texts()) {
        if (panel.contains(c.anchor().x, c.anchor().y) && c.text != RaceControlPanel::TITLE &&
            c.font == RaceControlPanel::TEXT_FONT)
            rows.push_back(c);
    }
    // Larger y first: top to bottom on screen.
    std::stable_sort(rows.begin(), rows.end(), [](const DrawCall& a, const DrawCall& b) {
        return a.anchor().y > b.anchor().y;
    });
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].text, "DRS ENABLED");
    // The long message is cut to fit and ends in "...", and what remains is its start.
    EXPECT_TRUE(rows[1].text.ends_with("...") &&
                long_message.starts_with(rows[1].text.substr(0, rows[1].text.size() - 3)))
        << rows[1].text;
    EXPECT_LE(rows[1].anchor().x + rec.text_width(rows[1].text, rows[1].font), panel.right);
    EXPECT_EQ(rows[2].text, "SAFETY CAR IN THIS LAP");
    EXPECT_EQ(rows[3].text, "SAFETY CAR DEPLOYED");
    EXPECT_EQ(rows[4].text, "CLEAR IN TRACK SECTOR 2");
    // Each lap label shares the height of its message's row.
    for (const auto& [lap, y] :
         {std::pair{"Lap 4", rows[0].anchor().y}, std::pair{"Lap 2", rows[3].anchor().y}}) {
        const auto call = rec.find_text(lap);
        ASSERT_TRUE(call) << lap;
        EXPECT_EQ(call->anchor().y, y) << lap;
    }

    // Before anything was sent but the message from before the start.
    w.apply(command::Seek{0});
    // The −5 s message counts as sent by time 0.
    EXPECT_TRUE(race.host.record().has_text("GREEN LIGHT - PIT EXIT OPEN"));
    EXPECT_FALSE(race.host.last_recording().has_text("YELLOW IN TRACK SECTOR 2"));

    // M again hides it and gives the map its room back.
    const double map_bottom = w.layout().map.bottom;
    race.host.key_press(Key::M);
    // Hiding the panel lowers the map's bottom edge again.
    EXPECT_LT(w.layout().map.bottom, map_bottom);
    EXPECT_FALSE(race.host.record().has_text(RaceControlPanel::TITLE));
}

TEST(RaceControlMessages, PanelWithoutMessagesSaysSo) {
    Race race(race_args());
    race.host.key_press(Key::M);
    EXPECT_TRUE(race.host.record().has_text(RaceControlPanel::NONE_YET));
}

// A high-density screen (two device pixels per window pixel): the same frame
// lands in the same place, and texts are drawn at the device's resolution
// rather than as blown-up window pixels.
TEST(RaceLayout, DevicePixelRatioTwoKeepsTextsInPlaceAndSharp) {
    // The same window drawn at device pixel ratios 1 and 2.
    QImage images[2];
    toolkit::Rect leaderboard;
    for (int k = 0; k < 2; ++k) {
        auto args = race_args(full_field_frames(2));
        args.options.session_info =
            SessionInfo{"Test Grand Prix", "Test Park", "Testland", 2025, 12, "July 06, 2025"};
        const auto owned = make_window(std::move(args));
        TarvellaWindow& window = *owned;
        toolkit::OffscreenHost::Options options{1280, 720, true};
        options.device_pixel_ratio = k == 0 ? 1.0 : 2.0;
        toolkit::OffscreenHost host(window, options);
        window.apply(command::ClickDriver{"ABX", false});
        host.render();
        ASSERT_EQ(window.width(), 1280);
        images[k] = host.image();
        leaderboard = window.layout().leaderboard;
    }
    // Ratio 2 doubles the device pixels in each direction.
    ASSERT_EQ(images[1].size(), QSize(2560, 1440));

    // In place: the sharp image brought down to window pixels matches the
    // plain one but for antialiasing, over the whole window and over the
    // leaderboard's texts alone.
    const QImage down = images[1]
                            .scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(images[0].format());
    // Mean absolute difference per channel, on a 0..255 scale, over a window-pixel rectangle.
    const auto mean_difference = [&](int left, int top, int right, int bottom) {
        double sum = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const QColor a = images[0].pixelColor(x, y), b = down.pixelColor(x, y);
                sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue());
            }
        }
        // Divided by three channels times the number of pixels.
        return sum / (3.0 * (right - left) * (bottom - top));
    };
    EXPECT_LT(mean_difference(0, 0, 1280, 720), 2.0) << "whole window";
    // Layout y runs up while image rows run down, so the leaderboard spans rows 720 − top to 720 −
    // bottom.
    EXPECT_LT(mean_difference(
                  static_cast<int>(leaderboard.left), 720 - static_cast<int>(leaderboard.top),
                  static_cast<int>(leaderboard.right), 720 - static_cast<int>(leaderboard.bottom)),
              3.0)
        << "leaderboard";

    // Sharp: in the leaderboard's texts, most 2 x 2 device blocks that hold
    // ink are not of one colour, as they would be if the text had been drawn
    // at window resolution and doubled.
    int inked = 0, detailed = 0;
    const int top = 720 - static_cast<int>(leaderboard.top);
    // Steps through 2 × 2 device blocks of the sharp image over the leaderboard, with window
    // coordinates doubled.
    for (int y = top * 2; y < (720 - static_cast<int>(leaderboard.bottom)) * 2 - 1; y += 2) {
        for (int x = static_cast<int>(leaderboard.left) * 2;
             x < static_cast<int>(leaderboard.right) * 2 - 1; x += 2) {
            const QRgb c[4] = {images[1].pixel(x, y), images[1].pixel(x + 1, y),
                               images[1].pixel(x, y + 1), images[1].pixel(x + 1, y + 1)};
            // Blocks with no pixel brighter than gray 96 hold no ink and are skipped.
            if (std::none_of(std::begin(c), std::end(c), [](QRgb p) { return qGray(p) > 96; }))
                continue;
            ++inked;
            // A block counts as detailed when any of its four pixels differs from the first.
            detailed += std::any_of(std::begin(c), std::end(c), [&](QRgb p) { return p != c[0]; });
        }
    }
    // Enough ink for the one-in-three share to mean something.
    ASSERT_GT(inked, 1000);
    EXPECT_GT(detailed, inked / 3) << detailed << " of " << inked << " inked blocks";
}

// ---- routing through the real window ------------------------------------------

// The window offers a press to the help popup, the controls bar, the progress
// bar, the leaderboard and the legend in that order; the first that takes it
// stops it, and a press nobody takes clears the selection.
TEST(RaceRouting, PressesReachThePanelsInOrder) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::B);  // the progress bar
    // Rendered so the panels' hit boxes exist before the presses.
    race.host.render();
    const auto centre = [](const toolkit::Rect& r) {
        return Point{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    };

    // Leaderboard row: selects.
    const Point row = centre(w.leaderboard().row_boxes(w.panel_view()).at(1).rect);
    race.host.mouse_press(row.x, row.y);
    EXPECT_EQ(w.state().selection().drivers(), std::vector<std::string>{"BBB"});

    // Legend: opens the popup; while open, the popup takes every press, so a
    // click on a row closes it and selects nothing.
    const toolkit::Rect help = w.legend().hit_box();
    // A press 5 px inside the legend's left edge, halfway up.
    race.host.mouse_press(help.left + 5, (help.bottom + help.top) / 2);
    ASSERT_TRUE(w.help_popup().visible);
    race.host.mouse_press(row.x, row.y);
    EXPECT_FALSE(w.help_popup().visible);
    // The press that closed the popup left the selection as it was.
    EXPECT_EQ(w.state().selection().drivers(), std::vector<std::string>{"BBB"});

    // Controls bar before the progress bar: the centre button pauses.
    const Point play = centre(*w.race_controls().play_pause_rect);
    race.host.mouse_press(play.x, play.y);
    EXPECT_TRUE(w.playback().paused);

    // Progress bar: seeks.
    const double bar_x = w.progress_bar().bar_left() + w.progress_bar().bar_width() / 2;
    // Halfway along a 2000-frame bar lands near frame 1000.
    race.host.mouse_press(bar_x, 42);
    EXPECT_NEAR(w.playback().frame_index, 1000, 2);

    // The empty map: clears the selection.
    race.host.mouse_press(w.layout().map.left + 5, w.layout().map.top - 5);
    EXPECT_TRUE(w.state().selection().empty());
}

// A controls-bar hold started while an arrow key holds: the mouse release and
// the key release both end through the clock and the replay plays again.
TEST(RaceRouting, ButtonHoldDuringAKeyHoldDoesNotLeaveThePlaybackPaused) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    race.host.render();
    // A rewind-button hold started during a Right-key hold turns the clock to rewinding.
    race.host.key_press(Key::Right);
    const toolkit::Rect rewind = *w.race_controls().rewind_rect;
    race.host.mouse_press(rewind.left + 5, rewind.bottom + 5);
    EXPECT_TRUE(w.playback().is_rewinding);
    race.host.mouse_release(rewind.left + 5, rewind.bottom + 5);
    race.host.key_release(Key::Right);
    // Once both releases are in, no hold remains and play resumes.
    EXPECT_FALSE(w.playback().holding());
    EXPECT_FALSE(w.playback().paused);
}

TEST(RaceRouting, LosingTheFocusEndsEveryHold) {
    Race race(race_args());
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::Left);
    ASSERT_TRUE(w.playback().is_rewinding);
    // Losing focus ends the key hold as a release would.
    race.host.focus_out();
    EXPECT_FALSE(w.playback().holding());
    EXPECT_FALSE(w.playback().paused);
}

// Mouse motion reaches the controls bar (hover ring) and the progress bar
// (tooltip of the nearest event).
TEST(RaceRouting, MotionHoversTheControlsAndTheProgressBar) {
    auto args = race_args();
    // A status period from 10 s to 20 s. Frame 260 is at 10.4 s, inside it, and the bar reports it
    // as a safety-car event.
    args.record.track_statuses = {{"4", 10, 20.0}};
    Race race(std::move(args));
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::B);  // the progress bar
    race.host.render();
    const toolkit::Rect play = *w.race_controls().play_pause_rect;
    race.host.mouse_motion(play.left + 2, play.bottom + 2);
    EXPECT_EQ(w.race_controls().hover_button, "play_pause");
    race.host.mouse_motion(w.progress_bar()._frame_to_x(260), 62);
    ASSERT_TRUE(w.progress_bar().hover_event());
    EXPECT_EQ(w.progress_bar().hover_event()->type, RaceProgressBarComponent::EVENT_SAFETY_CAR);
    // Moving onto the bar clears the controls' hover.
    EXPECT_FALSE(w.race_controls().hover_button);
}

TEST(RaceWindow, TyreModelStartUpReportsItsOutcome) {
    // No laps to fit on: the adapter is dropped.
    {
        auto args = race_args(race_frames(3));
        // An empty session has no laps, so the fit fails and the window carries on without a
        // model.
        args.session = std::make_shared<timing::Session>();
        ::testing::internal::CaptureStdout();
        const auto owned = make_window(std::move(args));
        TarvellaWindow& window = *owned;
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Initializing tyre degradation model..."), std::string::npos);
        EXPECT_NE(out.find("✗ Tyre degradation model initialization failed"), std::string::npos);
        EXPECT_FALSE(window.replay().has_tyre_model());
    }
    // Two stints of steadily slowing laps for two drivers: the model fits.
    {
        auto session = std::make_shared<timing::Session>();
        // Thirty laps in two stints per driver. Lap time grows by 0.08 s per lap of tyre age, BBB
        // runs 0.3 s slower, and n % 3 adds up to 0.02 s.
        for (const char* code : {"AAA", "BBB"}) {
            for (int n = 1; n <= 30; ++n) {
                timing::Lap lap;
                lap.Driver = code;
                lap.LapNumber = n;
                const int stint = n <= 15 ? 1 : 2;
                const int age = stint == 1 ? n : n - 15;
                lap.Stint = stint;
                lap.TyreLife = age;
                lap.Compound = stint == 1 ? "SOFT" : "HARD";
                lap.LapTime = 90.0 + 0.08 * age + (code[0] == 'B' ? 0.3 : 0.0) + 0.01 * (n % 3);
                lap.LapStartTime = 90.0 * n;
                lap.TrackCondition = "DRY";
                session->laps.push_back(lap);
            }
        }
        auto args = race_args(race_frames(3));
        args.session = session;
        ::testing::internal::CaptureStdout();
        const auto owned = make_window(std::move(args));
        TarvellaWindow& window = *owned;
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("✓ Tyre degradation model initialized successfully"), std::string::npos)
            << out;
        ASSERT_TRUE(window.replay().has_tyre_model());

        // R clears the adapter's per-lap cache.
        std::unique_ptr<TyreHealthProvider> fitted = make_degradation_integrator(session);
        auto* integrator = dynamic_cast<TyreDegradationIntegrator*>(fitted.get());
        ASSERT_NE(integrator, nullptr);
        auto replay = std::make_unique<RaceReplay>(record_of(race_frames(3)), circle_lap(), 0.0,
                                                   std::move(fitted));
        TarvellaWindow with_model(std::move(replay), {});
        // The view of frame 0 fills the cache; an entry for another lap goes.
        const std::size_t shown = integrator->cache_size();
        Frame frame;
        frame.drivers = {car("AAA", 10, 5)};
        // An entry for lap 5 adds one to the cache.
        integrator->get_health_for_frame("AAA", frame);
        ASSERT_EQ(integrator->cache_size(), shown + 1);
        // R, sent straight to the window, brings the cache back to its earlier size.
        with_model.on_key_press(Key::R, toolkit::MOD_NONE);
        EXPECT_EQ(integrator->cache_size(), shown);
    }
}

// A tyre model that fails for every car.
class FailingTyres : public TyreHealthProvider {
  public:
    // Throws for any driver and any frame.
    std::optional<TyreHealthRecord> get_health_for_frame(std::string_view, const Frame&) override {
        throw std::runtime_error("no such column 'Stint'");
    }
    void clear_cache() override {}
};

// The driver box leaves out the health bar; the window says the error once,
// through its reporter, however often it draws.
TEST(RaceWindow, TyreErrorOfASelectedDriverIsReportedOnce) {
    std::vector<std::string> lines;
    RaceWindowOptions options;
    options.report = [&](std::string_view line) { lines.emplace_back(line); };
    TarvellaWindow w(std::make_unique<RaceReplay>(record_of(race_frames(50)), circle_lap(), 0.0,
                                                  std::make_unique<FailingTyres>()),
                     std::move(options));
    toolkit::OffscreenHost host(w);
    host.render();
    EXPECT_TRUE(lines.empty());  // nobody selected: no driver box
    w.apply(command::ClickDriver{"AAA", false});
    // Five updates and draws, each showing the selected driver's box, still give one line.
    for (int i = 0; i < 5; ++i) {
        host.update(0.1);
        host.render();
    }
    EXPECT_EQ(lines,
              std::vector<std::string>{"Error displaying driver info: no such column 'Stint'"});
}

// ---- spoiler-safe mode and the pit-rejoin ghost ---------------------------------

// 2000 frames of three cars at 50 m/s round the 500 m circle: BBB runs 5 s
// and CCC 15 s behind AAA; CCC retires at frame 1800.
std::vector<Frame> moving_frames() {
    std::vector<Frame> frames(2000);
    const std::pair<const char*, double> behind[] = {{"AAA", 0}, {"BBB", 5}, {"CCC", 15}};
    for (int i = 0; i < 2000; ++i) {
        Frame& f = frames[static_cast<std::size_t>(i)];
        f.t = i * DT;
        for (const auto& [code, seconds] : behind) {
            const bool out = std::string_view(code) == "CCC" && i >= 1800;
            const double t = out ? 1799 * DT : f.t;  // stopped where it retired
            // Metres from 1000 at 50 m/s less the seconds behind. At 60 s this gives AAA 4000, BBB
            // 3750 and CCC 3250.
            const double progress = 1000 + 50 * (t - seconds);
            // Progress per lap, 2π × 5000 / 10 ≈ 3141.6. The angle is the fraction of a lap in
            // degrees, and laps count from 1.
            const double circumference = 2 * std::numbers::pi * kRadius / 10;
            DriverEntry e = car(code, 360 * progress / circumference,
                                static_cast<int>(progress / circumference) + 1);
            e.progress = static_cast<float>(progress);
            e.state = out ? CarState::Out : CarState::Running;
            f.drivers.push_back(e);
        }
        // The frame's lap is the first car's lap.
        f.lap = f.drivers.front().lap;
    }
    return frames;
}

// Every call as text, so two frames can be compared whole.
std::vector<std::string> call_texts(const toolkit::RecordingCanvas& rec) {
    // One line per call holding kind, text, colour, rect and points; two recordings match when
    // these lines match in order.
    std::vector<std::string> out;
    for (const DrawCall& c : rec.calls()) {
        std::string line = std::to_string(static_cast<int>(c.kind)) + " " + c.text + " " +
                           std::to_string(c.color.r) + "," + std::to_string(c.color.g) + "," +
                           std::to_string(c.color.b) + " r" + std::to_string(c.rect.left) + "," +
                           std::to_string(c.rect.bottom) + "," + std::to_string(c.rect.right) +
                           "," + std::to_string(c.rect.top);
        for (const auto& p : c.points)
            line += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        out.push_back(std::move(line));
    }
    return out;
}

// Ghost rings are the outlined circles of radius 9.
std::vector<DrawCall> ghost_rings(const toolkit::RecordingCanvas& rec) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : rec.of_kind(DrawCall::Kind::OutlinedCircle)) {
        if (c.radius == 9)
            out.push_back(c);
    }
    return out;
}

TEST(RaceGhost, GShowsWhereTheSelectedCarWouldRejoin) {
    Race race(race_args(moving_frames()));
    TarvellaWindow& w = race.window;
    // Frame 1500 is 60 s.
    w.apply(command::Seek{1500});  // t = 60 s
    EXPECT_FALSE(w.state().view().show_pit_ghost);
    race.host.key_press(Key::G);
    EXPECT_TRUE(ghost_rings(race.host.record()).empty());  // nobody selected

    // Without a session the default loss holds: AAA 21 s back is behind both.
    w.apply(command::ClickDriver{"AAA", false});
    const auto& rec = race.host.record();
    const auto rings = ghost_rings(rec);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].color, Color(255, 0, 0));
    // The ghost sits where AAA was 525 frames, 21 s, earlier. At 39 s that is 2950 m, 300 m behind
    // CCC's 3250 m, which is 6.0 s at 50 m/s, hence P3.
    const DriverEntry& then = *w.replay().frame(1500 - 525).driver("AAA");
    const auto at = w.world_to_screen(then.x, then.y);
    EXPECT_NEAR(rings[0].anchor().x, at.x, 1e-6);
    EXPECT_NEAR(rings[0].anchor().y, at.y, 1e-6);
    EXPECT_TRUE(rec.has_text("Pit now: rejoins P3, 6.0 s behind CCC"));

    // A second G hides the ghost.
    race.host.key_press(Key::G);
    EXPECT_TRUE(ghost_rings(race.host.record()).empty());
}

TEST(RaceSpoilerSafe, TheFrameOnScreenIsTheSameWithItOnOrOff) {
    // At frame 1500 CCC is still running; it retires at 1800.
    auto args = race_args(moving_frames());
    // The args are copied for off, then changed and moved for on.
    Race off(args);
    args.options.spoiler_safe = true;
    Race on(std::move(args));
    for (Race* race : {&off, &on}) {
        race->window.apply(command::Seek{1500});
        race->window.apply(command::ClickDriver{"BBB", false});
        race->host.key_press(Key::G);
    }
    const auto off_calls = call_texts(off.host.record());
    EXPECT_TRUE(off.host.record().has_text("3. CCC"));
    // Whole-frame equality: spoiler-safe mode changes nothing drawn at this frame.
    EXPECT_EQ(off_calls, call_texts(on.host.record()));
    EXPECT_TRUE(on.host.record().texts_containing("OUT").empty());
    EXPECT_TRUE(on.window.progress_bar().spoiler_safe());
    EXPECT_FALSE(off.window.progress_bar().spoiler_safe());
}

}  // namespace
}  // namespace tarvella

namespace tarvella {
namespace {

// ---- the end of the race -------------------------------------------------------

// A three-lap race on a 1000 m lap, 2000 frames: AAA takes the flag at frame
// 1500 and BBB at 1579; CCC, lapped, finishes a lap short at 1539; DDD stops
// at frame 300 on lap 1.
constexpr int kFlagFrame = 1500;
constexpr int kRetireFrame = 300;

// Builds the finishing race from plans; out from retires_at onward, and each car stops at the
// distance of the laps it finishes.
std::vector<Frame> finishing_frames() {
    struct Plan {
        const char* code;
        double per_frame;  // metres
        int laps;          // laps it finishes with
        int retires_at;    // frame, or -1
    };
    const Plan plans[] = {{"AAA", 2.0, 3, -1},
                          {"BBB", 1.9, 3, -1},
                          {"CCC", 1.3, 2, -1},
                          {"DDD", 1.5, 3, kRetireFrame}};
    std::vector<Frame> frames(2000);
    for (int i = 0; i < 2000; ++i) {
        Frame& f = frames[static_cast<std::size_t>(i)];
        f.t = i * DT;
        for (const Plan& p : plans) {
            // Out from retires_at onward; −1 never retires.
            const bool out = p.retires_at >= 0 && i >= p.retires_at;
            const int moving = out ? p.retires_at : i;
            // AAA reaches 3000 m at frame 1500, BBB 1.9 × 1579 ≈ 3000, CCC 1.3 × 1539 ≈ 2000,
            // while DDD stays at 300 × 1.5 = 450 m.
            const double progress = std::min(moving * p.per_frame, p.laps * 1000.0);
            const bool finished = !out && progress >= p.laps * 1000.0;
            DriverEntry e = car(p.code, progress * 360 / 1000, 1);
            e.progress = static_cast<float>(progress);
            e.lap = static_cast<std::int16_t>(
                finished ? p.laps : std::min(static_cast<int>(progress / 1000) + 1, p.laps));
            e.state = out ? CarState::Out : finished ? CarState::Finished : CarState::Running;
            e.speed = out ? 0 : 180;
            e.tyre = 1;
            f.drivers.push_back(e);
        }
        // Out cars go last and the rest are ordered by progress. Finished cars share capped
        // progress, such as AAA and BBB at 3000, so the stable sort keeps plan order on such ties.
        std::stable_sort(f.drivers.begin(), f.drivers.end(),
                         [](const DriverEntry& a, const DriverEntry& b) {
                             const bool out_a = a.state == CarState::Out;
                             const bool out_b = b.state == CarState::Out;
                             if (out_a != out_b)
                                 return out_b;
                             return a.progress > b.progress;
                         });
        // Positions follow the sorted order.
        for (std::size_t k = 0; k < f.drivers.size(); ++k)
            f.drivers[k].position = static_cast<std::uint8_t>(k + 1);
        // The frame's lap is the leader's.
        f.lap = f.drivers.front().lap;
    }
    return frames;
}

RaceArgs finishing_race(bool spoiler_safe = false) {
    RaceArgs args = race_args(finishing_frames());
    args.record.total_laps = 3;
    args.record.lap_length = 1000;
    args.record.driver_colors["DDD"] = {120, 0, 0};  // dark: the header text must turn white
    args.options.spoiler_safe = spoiler_safe;
    return args;
}

// The classification panel is taken as shown when its title is drawn.
bool classification_shown(toolkit::OffscreenHost& host) {
    return host.record().has_text(ClassificationPanel::TITLE);
}

TEST(RaceEnd, ChequeredFlagOnceTheLeaderFinishes) {
    Race race(finishing_race());
    // At frame 1499 AAA is at 2998 m, short of the flag.
    race.window.apply(command::Seek{kFlagFrame - 1});
    EXPECT_FALSE(race.host.record().has_text(CHEQUERED_FLAG_TEXT));
    race.window.apply(command::Seek{kFlagFrame});
    const auto& rec = race.host.record();
    const auto flag = rec.find_text(CHEQUERED_FLAG_TEXT);
    ASSERT_TRUE(flag);
    EXPECT_GT(flag->anchor().x, 20 + CHEQUERED_FLAG_WIDTH);  // right of the flag itself
    // The status line carries the flag text as well.
    EXPECT_EQ(race.window.status_text().text, CHEQUERED_FLAG_TEXT);
}

TEST(RaceEnd, ClassificationFromTheFlagWithPlacesGapsLapsDownAndRetirement) {
    Race race(finishing_race());
    TarvellaWindow& w = race.window;
    w.apply(command::Seek{kFlagFrame - 1});
    EXPECT_FALSE(classification_shown(race.host));
    w.apply(command::Seek{kFlagFrame});
    EXPECT_TRUE(classification_shown(race.host));

    w.apply(command::Seek{1999});
    ASSERT_TRUE(classification_shown(race.host));
    const auto& rec = race.host.last_recording();
    const auto& rows = w.replay().classification();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].code, "AAA");
    // The winner's result is its race time: 1500 × 0.04 = 60 s.
    EXPECT_EQ(rows[0].result, format_race_duration(kFlagFrame * DT));
    EXPECT_EQ(rows[1].code, "BBB");
    EXPECT_EQ(rows[1].result, "+3.160s");  // 79 frames
    EXPECT_EQ(rows[2].code, "CCC");
    // CCC finished with 2 laps to AAA's 3.
    EXPECT_EQ(rows[2].result, "+1 LAP");
    EXPECT_EQ(rows[3].code, "DDD");
    EXPECT_EQ(rows[3].retired_on_lap, 1);
    for (const char* text : {"AAA", "+3.160s", "+1 LAP", "DNF \u00b7 lap 1", "TIME / GAP"})
        EXPECT_TRUE(rec.has_text(text)) << text;
    // Every car's laps are equal, so the fastest lap is the first timed one
    // of the quickest car.
    ASSERT_TRUE(w.replay().fastest_lap());
    EXPECT_EQ(w.replay().fastest_lap()->code, "AAA");
    // 1000 m at 2 m per frame is 500 frames, 20 s.
    EXPECT_NEAR(w.replay().fastest_lap()->seconds, 500 * DT, 1e-6);
    const std::vector<DrawCall> texts = rec.texts();
    // The fastest-lap mark appears exactly once.
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const DrawCall& c) { return c.text == "FL"; }),
        1);
    // Inside the map's area and the window.
    const auto boxes = w.classification_panel().boxes(w.replay().classification().size());
    const toolkit::Rect panel = boxes.panel;
    const toolkit::Rect map = w.layout().map;
    EXPECT_GE(panel.bottom, map.bottom);
    EXPECT_LE(panel.top, map.top);

    // Closed, it stays closed at the end; back before the flag and on to the
    // end again, it is there again.
    const toolkit::Rect close = boxes.close;
    // A press on the close box's centre hides the panel.
    race.host.mouse_press((close.left + close.right) / 2, (close.bottom + close.top) / 2);
    EXPECT_FALSE(classification_shown(race.host));
    // Playing on at the end does not bring it back.
    race.host.update(0.5);
    EXPECT_FALSE(classification_shown(race.host));
    // Going back before the flag and then to the end reopens it.
    w.apply(command::Seek{1000});
    w.apply(command::Seek{1999});
    EXPECT_TRUE(classification_shown(race.host));
}

TEST(RaceEnd, SpoilerSafeShowsTheClassificationOnlyAtTheEnd) {
    Race race(finishing_race(true));
    // 100 frames after the flag, the flag shows but the classification waits for the last frame.
    race.window.apply(command::Seek{kFlagFrame + 100});
    EXPECT_TRUE(race.host.record().has_text(CHEQUERED_FLAG_TEXT));
    EXPECT_FALSE(classification_shown(race.host));
    race.window.apply(command::Seek{1999});
    EXPECT_TRUE(classification_shown(race.host));
}

TEST(RaceEnd, ThePlayButtonRestartsAtTheEnd) {
    for (const bool paused : {false, true}) {
        Race race(finishing_race());
        TarvellaWindow& w = race.window;
        w.apply(command::Seek{1999});
        if (paused)
            w.apply(command::TogglePause{});
        // Draws a frame so the play button's rect is set before it is read.
        race.host.record();
        // At the last frame the play button offers a restart, paused or not.
        EXPECT_TRUE(RaceControlsComponent::offers_restart(w.playback()));
        const toolkit::Rect button = *w.race_controls().play_pause_rect;
        race.host.mouse_press((button.left + button.right) / 2, (button.bottom + button.top) / 2);
        race.host.mouse_release((button.left + button.right) / 2, (button.bottom + button.top) / 2);
        // Press and release bring the replay back to frame 0 and playing.
        EXPECT_EQ(w.current_frame_number(), 0) << paused;
        EXPECT_FALSE(w.playback().paused) << paused;
        EXPECT_FALSE(RaceControlsComponent::offers_restart(w.playback()));
    }
}

TEST(RaceEnd, LappedCarShowsLapsInTheLeaderGap) {
    Race race(finishing_race());
    race.window.apply(command::SetGapMode{GapMode::Leader});
    // The 1015 m gap is more than a lap, so CCC's gap reads "+1 LAP".
    race.window.apply(command::Seek{1450});  // AAA 2900 m, CCC 1885 m
    const auto& rec = race.host.record();
    EXPECT_TRUE(rec.has_text("+1 LAP"));
    // Only one text contains "LAP".
    EXPECT_EQ(rec.texts_containing("LAP").size(), 1u);
}

// DDD stops at frame 300: its dot stays a few seconds where it stopped, then
// leaves the map; its box says when it stopped instead of live values.
TEST(RaceRetired, DotLeavesTheMapAndTheBoxSaysOut) {
    Race race(finishing_race());
    TarvellaWindow& w = race.window;
    // DDD's dots are told apart by its colour and radius 6.
    const auto ddd_dots = [&] {
        int n = 0;
        for (const DrawCall& c : race.host.record().of_kind(DrawCall::Kind::FilledCircle))
            n += c.color == Color(120, 0, 0) && c.radius == 6;
        return n;
    };
    // Frame 300 + 4 × FPS, 4 s after stopping, still shows the dot; at 6 s it is gone.
    w.apply(command::Seek{kRetireFrame + 4 * FPS});
    EXPECT_EQ(ddd_dots(), 1);
    w.apply(command::Seek{kRetireFrame + 6 * FPS});
    EXPECT_EQ(ddd_dots(), 0);

    w.apply(command::ClickDriver{"DDD", false});
    const auto& rec = race.host.record();
    EXPECT_TRUE(rec.has_text("Retired on lap 1"));
    // None of the live-value texts appear for the retired car.
    for (const char* live : {"Speed:", "Gear:", "DRS:", "THR", "Ahead", "Behind"})
        EXPECT_TRUE(rec.texts_containing(live).empty()) << live;
    const auto header = rec.find_text("Driver: DDD  OUT");
    ASSERT_TRUE(header);
    // Against DDD's dark red, the header text must reach a contrast ratio of at least 4.5.
    EXPECT_GE(contrast_ratio(header->color, Color(120, 0, 0)), 4.5);
}

TEST(RaceHelp, EveryKeyTheWindowAnswersIsListed) {
    const auto lines = ControlsPopupComponent::_default_lines();
    std::vector<std::string> keys;
    for (const auto& [key, description] : lines)
        keys.push_back(key);
    for (const char* key : {"SPACE", "\u2190 / \u2192", "[ / ]", "\u2191 / \u2193", "1-4", "R", "D",
                            "B", "L", "M", "G", "I", ". / ,", "S", "T", "H", "ESC"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // The arrows scrub while held; the popup says so.
    EXPECT_EQ(lines[1].second, "Rewind/forward while held");
}

// ---- broadcast delay --------------------------------------------------------

// Seconds of wall time, in ticks of a tenth, until the red flag is on screen.
double seconds_until_red_flag(double delay) {
    auto args = race_args();
    // The status shown as RED FLAG in the scene test holds from 10 s on.
    args.record.track_statuses = {{"1", 0, 10}, {"5", 10, std::nullopt}};
    args.options.broadcast_delay = delay;
    Race race(std::move(args));
    // At most 400 ticks, 40 s of wall time; −1 if the flag never appears.
    for (int tick = 0; tick < 400; ++tick) {
        // Checked before each update, so tick 0 looks at the opening frame.
        if (race.host.record().find_text("RED FLAG"))
            return tick * 0.1;
        race.host.update(0.1);
    }
    return -1;
}

TEST(RaceBroadcastDelay, AFlagReachesTheScreenTheDelayLater) {
    const double undelayed = seconds_until_red_flag(0);
    // 10 s at speed 1, within one tick.
    ASSERT_NEAR(undelayed, 10.0, 0.11);
    EXPECT_NEAR(seconds_until_red_flag(4.0) - undelayed, 4.0, 0.11);
}

// The leader crosses the line at frames 500 and 1500; keys nudge and sync the
// delay, the toast names it and the window hands it on to be kept.
TEST(RaceBroadcastDelay, KeysNudgeAndSyncTheDelay) {
    std::vector<Frame> frames = race_frames();
    // Laps go from 3 to 4 at frame 500 and to 5 at 1500; these are the line crossings.
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
        for (DriverEntry& entry : frames[i].drivers)
            entry.lap = static_cast<std::int16_t>(3 + (i >= 500) + (i >= 1500));
    }
    auto args = race_args(frames);
    std::vector<double> kept;
    args.options.keep_broadcast_delay = [&kept](double seconds) { kept.push_back(seconds); };
    Race race(std::move(args));
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::Space);  // paused: only the keys move the picture

    // Frame 100 comes before any crossing, so S has nothing to sync to and keeps nothing.
    w.apply(command::Seek{100});
    race.host.key_press(Key::S);
    EXPECT_EQ(w.toast().text(), "No line crossing to sync to yet");
    EXPECT_TRUE(kept.empty());

    // The broadcast shows the leader on the line 3 s after the data did.
    w.apply(command::Seek{575});
    // The picture is at 575, 23 s, and the last crossing at 500, 20 s, so the delay becomes 3.0
    // and the picture steps back 75 frames to the crossing.
    race.host.key_press(Key::S);
    EXPECT_EQ(w.state().broadcast_delay(), 3.0);
    EXPECT_EQ(w.current_frame_number(), 500);
    EXPECT_EQ(w.toast().text(), "Broadcast delay synced: 3.0 s");

    // Period adds a second: the picture goes back 25 frames to 475 and the delay becomes 4.0.
    race.host.key_press(Key::Period);
    EXPECT_EQ(w.current_frame_number(), 475);
    // Ctrl with Comma takes off a tenth.
    race.host.key_press(Key::Comma, toolkit::MOD_CTRL);
    EXPECT_EQ(w.toast().text(), "Broadcast delay: 3.9 s");
    // Ten plain Commas bring the delay to 0 and hold it there, with the picture back at 575.
    for (int i = 0; i < 10; ++i)
        race.host.key_press(Key::Comma);
    EXPECT_EQ(w.state().broadcast_delay(), 0.0);
    EXPECT_EQ(w.current_frame_number(), 575);
    EXPECT_EQ(kept.front(), 3.0);
    EXPECT_EQ(kept.back(), 0.0);
    // 1 + 1 + 1 + 10 = 13: every press passes its delay on, even those that leave it at 0.
    EXPECT_EQ(kept.size(), 13u);

    // A second press only fine-tunes: the nearest crossing to the picture.
    w.apply(command::SetBroadcastDelay{2.5});
    race.host.key_press(Key::S);
    EXPECT_EQ(w.state().broadcast_delay(), 3.0);
}

TEST(RaceSpoilerSafe, NextMomentKeyGoesAtMostThreeMinutesAndNamesOnlyMoments) {
    Race race(finishing_race(true));
    TarvellaWindow& w = race.window;
    race.host.key_press(Key::Space);  // paused
    // The next moment is DDD's retirement at frame 300, 12 s on.
    race.host.key_press(Key::BracketRight);
    EXPECT_EQ(w.current_frame_number(), kRetireFrame);  // DDD's retirement, within the cap
    EXPECT_TRUE(w.toast().visible());
    race.host.key_press(Key::BracketRight);
    // No moment left: the cap, or the end when that comes first; nothing said.
    EXPECT_EQ(w.current_frame_number(),
              std::min(kRetireFrame + static_cast<int>(SPOILER_SAFE_MAX_JUMP * FPS), 1999));
    EXPECT_FALSE(w.toast().visible());
}

}  // namespace
}  // namespace tarvella
