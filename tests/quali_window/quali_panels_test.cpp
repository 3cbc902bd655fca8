// The qualifying panels and charts through RecordingCanvas: layout, the
// results list, the segment chooser, the lap timer's sector colours and
// deltas, and the charts' axes and traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "panels/lap_time_leaderboard.h"
#include "panels/qualifying_lap_time.h"
#include "panels/qualifying_segment_selector.h"
#include "quali_fixtures.h"
#include "toolkit/recording_canvas.h"
#include "toolkit/text.h"
#include "windows/quali_scene.h"
#include "windows/quali_state.h"
#include "windows/race_layout.h"

namespace tarvella {
namespace {

using toolkit::Color;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
using toolkit::Rect;
namespace colors = toolkit::colors;

TEST(QualiLayout, BandsAndMapOfTheWorkedExampleAndAtFourK) {
    struct Row {
        const char* name;
        double w, h;
        Rect speed, gear, control, map;
    };
    const Row rows[] = {
        {"1280x720",
         1280,
         720,
         {320, 550, 1240, 680},
         {320, 455, 1240, 520},
         {320, 360, 1240, 425},
         {320, 72, 1240, 352}},  // above the playback controls
        {"3840x2160",
         3840,
         2160,
         {320, 1630, 3800, 2120},
         {320, 1355, 3800, 1600},
         {320, 1080, 3800, 1325},
         {320, 72, 3800, 1072}},
    };
    for (const Row& row : rows) {
        const QualiLayout l = quali_layout(row.w, row.h, 280);
        EXPECT_EQ(l.speed_band, row.speed) << row.name;
        EXPECT_EQ(l.gear_band, row.gear) << row.name;
        EXPECT_EQ(l.control_band, row.control) << row.name;
        EXPECT_EQ(l.map, row.map) << row.name;
    }
}

struct PanelsFixture : ::testing::Test {
    std::shared_ptr<QualifyingRecord> data = testing::small_record();
    std::vector<std::string> selected;
    QualiPanelsView view(std::optional<std::string> chooser = std::nullopt) {
        return {1280, 720, data.get(), &selected, std::move(chooser)};
    }
};

using LapTimeLeaderboard = PanelsFixture;

TEST_F(LapTimeLeaderboard, RowsSelectionAndClicks) {
    LapTimeLeaderboardComponent list(40);
    list.set_entries(LapTimeLeaderboardComponent::entries_from_results(data->results));
    selected = {"BBB"};
    RecordingCanvas canvas(1280, 720);
    list.draw(canvas, view());
    ASSERT_TRUE(canvas.has_text("Lap Times"));
    EXPECT_EQ(canvas.find_text("Lap Times")->anchor(), (toolkit::Point{40, 680}));
    const auto bbb = canvas.find_text("2. BBB");
    ASSERT_TRUE(bbb);
    EXPECT_EQ(bbb->anchor(), (toolkit::Point{48, 625}));  // 680 - 30 - 25
    EXPECT_EQ(bbb->color, colors::BLACK);                 // highlighted
    EXPECT_EQ(canvas.find_text("1. AAA")->color, (Color{200, 30, 30}));
    EXPECT_TRUE(canvas.has_text("01:19.900"));  // the latest segment time
    EXPECT_EQ(canvas.shapes_of_color(colors::LIGHT_GRAY).size(), 1u);

    struct Click {
        const char* name;
        double y;
        int modifiers;
        std::vector<std::string> before;
        std::optional<std::vector<std::string>> after;  // absent: not consumed
    };
    const Click clicks[] = {
        {"row of AAA", 640, 0, {"BBB"}, std::vector<std::string>{"AAA"}},
        {"same row again clears", 615, 0, {"BBB"}, std::vector<std::string>{}},
        {"shift adds", 640, toolkit::MOD_SHIFT, {"BBB"}, std::vector<std::string>{"BBB", "AAA"}},
        {"shift removes", 615, toolkit::MOD_SHIFT, {"AAA", "BBB"}, std::vector<std::string>{"AAA"}},
        {"bottom edge of row 1 is inside", 625, 0, {}, std::vector<std::string>{"AAA"}},
        {"below the rows", 400, 0, {}, std::nullopt},
    };
    for (const Click& c : clicks) {
        selected = c.before;
        const PanelPress press =
            list.on_mouse_press(view(), 100, c.y, toolkit::MouseButton::Left, c.modifiers);
        ASSERT_EQ(press.consumed, c.after.has_value()) << c.name;
        if (c.after) {
            EXPECT_EQ(press.commands, std::vector{QualiCommand::select(*c.after)}) << c.name;
        }
    }
}

using SegmentSelector = PanelsFixture;

TEST_F(SegmentSelector, RowsPerDriverAndEveryClickTaken) {
    QualifyingSegmentSelectorComponent chooser;
    // Box: centre (640, 360), left 440, right 840, top 510.
    const auto rows = chooser.rows(view("AAA"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].hit.top, 430);
    EXPECT_EQ(rows[1].hit.top, 370);
    EXPECT_EQ(rows[2].hit.top, 310);
    EXPECT_EQ(chooser.rows(view("CCC")).size(), 1u);
    EXPECT_TRUE(chooser.rows(view()).empty());

    RecordingCanvas canvas(1280, 720);
    chooser.draw(canvas, view("BBB"));
    EXPECT_TRUE(canvas.has_text("Qualifying Sessions - BBB"));
    EXPECT_TRUE(canvas.has_text("01:21.000"));
    EXPECT_TRUE(canvas.has_text("01:20.900"));
    EXPECT_FALSE(canvas.has_text("Q3"));

    const auto close = QualiCommand::select({});
    struct Click {
        const char* name;
        double x, y;
        std::vector<QualiCommand> commands;
    };
    const Click clicks[] = {
        {"close button's left edge", 800, 480, {close}},
        {"close button's top edge", 810, 490, {close}},
        {"Q2 row", 600, 350, {QualiCommand::load("AAA", "Q2"), close}},
        {"inside the box, on no row", 600, 230, {}},
        {"outside the box", 100, 100, {}},
    };
    for (const Click& c : clicks) {
        const PanelPress press =
            chooser.on_mouse_press(view("AAA"), c.x, c.y, toolkit::MouseButton::Left, 0);
        EXPECT_TRUE(press.consumed) << c.name;
        EXPECT_EQ(press.commands, c.commands) << c.name;
    }
    EXPECT_FALSE(chooser.on_mouse_press(view(), 600, 350, toolkit::MouseButton::Left, 0).consumed);
}

// Sector cells of the lap timer for BBB's Q2 lap (sectors 1.0, 1.5, 1.86)
// against AAA's Q3 lap (1.2, 1.3, 1.46).
struct LapTimer : PanelsFixture {
    QualifyingLapTimeComponent timer{320, 352};
    RecordingCanvas canvas{1280, 720};

    LapTimerView at_frame(int frame, bool comparing = true) {
        LapTimerView v;
        v.lap = &data->telemetry.at("BBB").Q2;
        v.frame_index = frame;
        v.full_name = "Bob Beta";
        if (comparing) {
            v.comparison_full_name = "Alice Alpha";
            v.comparison_sector_times = data->telemetry.at("AAA").Q3.sector_times;
        }
        return v;
    }
    std::vector<std::pair<std::string, Color>> cells(int frame, bool comparing = true) {
        canvas.clear_calls();
        timer.draw(canvas, at_frame(frame, comparing));
        std::vector<std::pair<std::string, Color>> out;
        for (const auto& call : canvas.texts()) {
            if (call.anchor().y == 352 - 105)
                out.emplace_back(call.text, call.color);
        }
        return out;
    }
};

TEST_F(LapTimer, SectorCellsCountUpThenFlashTheDeltaForOneSecond) {
    const Color white = colors::ANTI_FLASH_WHITE;
    using Cells = std::vector<std::pair<std::string, Color>>;
    // t = 0.6 s: sector 1 running, the split is the comparison's sector 1.
    EXPECT_EQ(cells(15), (Cells{{"0.6s", white}, {"-", white}, {"-", white}}));
    EXPECT_TRUE(canvas.has_text("00:01.200s"));
    EXPECT_TRUE(canvas.has_text("Alpha at S1"));  // whose split, and where
    EXPECT_EQ(canvas.find_text("00:00.600")->font.size, 18);

    // t = 1.0 s: sector 1 complete; first its time, then the gain in green.
    EXPECT_EQ(cells(25)[0], (std::pair<std::string, Color>{"1.0s", white}));
    EXPECT_EQ(timer.delta_sector(), 0);
    EXPECT_EQ(cells(26)[0], (std::pair<std::string, Color>{"-0.200s", colors::GREEN}));
    timer.on_update(0.5);
    EXPECT_EQ(cells(27)[0].first, "-0.200s");
    timer.on_update(0.5);  // one second has passed
    EXPECT_EQ(cells(28)[0], (std::pair<std::string, Color>{"1.0s", white}));
    EXPECT_FALSE(timer.delta_sector().has_value());

    // t = 2.52 s: sector 2 (1.5 vs 1.3) complete, a loss in yellow.
    cells(63);
    EXPECT_EQ(cells(63)[1], (std::pair<std::string, Color>{"+0.200s", colors::YELLOW}));
    EXPECT_TRUE(canvas.has_text("Alpha at S3"));
    EXPECT_TRUE(canvas.has_text("00:03.960s"));
    EXPECT_EQ(canvas.shapes_of_color(colors::GREEN).size(), 2u);  // bars under S1, S2

    // Rewinding into sector 1 and playing through again: no second flash.
    cells(10);
    EXPECT_EQ(cells(25)[0].first, "1.0s");
    EXPECT_EQ(cells(26)[0].first, "1.0s");
}

TEST_F(LapTimer, WithoutComparisonOnlyTimesAndLabelsTurnGreen) {
    const auto c = cells(63, /*comparing=*/false);
    EXPECT_EQ(c[0].first, "1.0s");
    EXPECT_EQ(c[1].first, "1.5s");
    EXPECT_EQ(c[2].first, "0.0s");  // sector 3 just began
    EXPECT_FALSE(timer.delta_sector().has_value());
    EXPECT_FALSE(canvas.has_text("Alpha"));
    EXPECT_EQ(canvas.find_text("S1")->color, colors::GREEN);
    EXPECT_EQ(canvas.find_text("S2")->color, colors::GREEN);
    EXPECT_EQ(canvas.find_text("S3")->color, colors::LIGHT_GRAY);
    EXPECT_TRUE(canvas.texts_containing("00:0").size() >= 1);
}

// The scene of a whole frame.
struct QualiSceneTest : ::testing::Test {
    std::shared_ptr<QualifyingRecord> data = testing::small_record();
    QualifyingState state{data, {}};
    QualiTrack track = QualiTrack::build(testing::reference_lap());
    QualifyingLapTimeComponent timer;
    RecordingCanvas canvas{1280, 720};

    void draw() {
        canvas.clear_calls();
        draw_quali_scene(canvas, {&track, &state, 280}, timer);
    }
    std::vector<DrawCall> polylines_of(Color color, double width = 2) {
        std::vector<DrawCall> out;
        for (const auto& c : canvas.of_kind(DrawCall::Kind::Polyline)) {
            if (c.color == color && c.line_width == width)
                out.push_back(c);
        }
        return out;
    }
};

TEST_F(QualiSceneTest, PromptWithoutALap) {
    draw();
    const auto prompt =
        canvas.find_text("Click a driver on the left to load their qualifying lap telemetry.");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->anchor(), (toolkit::Point{640, 360}));
    EXPECT_FALSE(canvas.has_text("Speed (km/h)"));
}

TEST_F(QualiSceneTest, AxesTracesComparisonAndDrsShading) {
    ASSERT_TRUE(state.request_lap("BBB", "Q2"));
    state.update(2.0);  // frame 50 of 110; rel_dist 50/109
    ASSERT_EQ(state.clock().frame_index(), 50);
    draw();
    for (const char* title : {"Speed (km/h)", "Gear", "Throttle / Brake (%)", "DRS active",
                              "Comparison Driver: AAA - Q3", "Playback Speed: 1.0x"}) {
        EXPECT_TRUE(canvas.has_text(title)) << title;
    }
    EXPECT_EQ(canvas.find_text("Speed (km/h)")->anchor(), (toolkit::Point{330, 690}));

    // The white speed trace runs from the chart's left edge to the car's
    // place along the lap, between the band's inset lines.
    // (It is drawn in short pieces, each starting where the last ended.)
    const auto speed = polylines_of(colors::ANTI_FLASH_WHITE);
    ASSERT_FALSE(speed.empty());
    for (std::size_t i = 1; i < speed.size(); ++i)
        EXPECT_EQ(speed[i].points.front(), speed[i - 1].points.back());
    EXPECT_DOUBLE_EQ(speed.front().points.front().x, 320);
    EXPECT_DOUBLE_EQ(speed.back().points.back().x, 320 + 50.0 / 109 * 920);
    EXPECT_DOUBLE_EQ(speed.front().points.front().y, 555);  // slowest = band bottom + 5
    EXPECT_DOUBLE_EQ(speed.back().points.back().y, 680 - 5 - 59.0 / 109 * 120);
    EXPECT_TRUE(canvas.has_text("140 km/h"));
    // Thinned, but every frame's point still lies on the drawn line.
    const auto& lap = data->telemetry.at("BBB").Q2;
    for (int i = 0; i <= 50; ++i) {
        const auto& v = lap.frames[static_cast<std::size_t>(i)].telemetry;
        const toolkit::Point p{320 + v.rel_dist * 920, 555 + (v.speed - 90) / 109 * 120};
        double nearest = 1e9;
        for (const auto& piece : speed) {
            for (std::size_t k = 1; k < piece.points.size(); ++k) {
                const auto a = piece.points[k - 1], b = piece.points[k];
                const double dx = b.x - a.x, dy = b.y - a.y;
                const double u = std::clamp(
                    ((p.x - a.x) * dx + (p.y - a.y) * dy) / std::max(1e-12, dx * dx + dy * dy), 0.0,
                    1.0);
                nearest = std::min(nearest, std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy));
            }
        }
        EXPECT_LE(nearest, 0.36) << "frame " << i;
    }
    // The comparison (AAA's Q3 from 120 km/h) lies above it, yellow.
    const auto yellow = polylines_of(colors::YELLOW);
    ASSERT_FALSE(yellow.empty());
    EXPECT_GT(yellow.front().points.front().y, speed.front().points.front().y);
    EXPECT_TRUE(canvas.has_text("170 km/h"));

    // The DRS zone from 400 m is shaded up to the car (50/109 x 1000 m).
    const auto shade = canvas.shapes_of_color({0, 100, 0, 100});
    ASSERT_EQ(shade.size(), 1u);
    EXPECT_DOUBLE_EQ(shade[0].rect.left, 320 + 0.4 * 920);
    EXPECT_NEAR(shade[0].rect.right, 320 + 50.0 / 109 * 920, 1e-9);
    EXPECT_EQ(shade[0].rect.top, 680);
    // Map: the car in BBB's colour, its code and gear beside it; the
    // comparison car in yellow; the DRS zone on the outer edge.
    EXPECT_TRUE(canvas.has_text("BBB"));
    EXPECT_EQ(canvas.texts_containing("G:").size(), 1u);
    EXPECT_EQ(canvas.shapes_of_color({30, 200, 30}).size(), 1u);
    EXPECT_EQ(polylines_of({0, 255, 0}, 3).size(), 1u);

    state.toggle_comparison();  // C
    state.toggle_drs_zones();   // D
    draw();
    EXPECT_TRUE(polylines_of(colors::YELLOW).empty());
    EXPECT_FALSE(canvas.has_text("Comparison Driver: AAA - Q3"));
    EXPECT_TRUE(polylines_of({0, 255, 0}, 3).empty());
}

// At the lap's end the traces reach the chart's right edge: the values beside
// them turn to its left, stay in their band and keep apart.
TEST_F(QualiSceneTest, ValueLabelsStayInsideTheirBandsAndApartAtTheLapsEnd) {
    ASSERT_TRUE(state.request_lap("BBB", "Q2"));
    state.update(100.0);
    ASSERT_EQ(state.clock().frame_index(), state.clock().n_frames() - 1);
    draw();
    const QualiLayout l = quali_layout(1280, 720, 280);
    const auto inside = [](const toolkit::Rect& r, const toolkit::Rect& band) {
        return r.left >= band.left && r.right <= band.right && r.bottom >= band.bottom &&
               r.top <= band.top;
    };
    std::vector<toolkit::Rect> speeds;
    for (const DrawCall& c : canvas.texts()) {
        if (c.text.ends_with(" km/h")) {
            EXPECT_TRUE(inside(c.rect, l.speed_band)) << c.text;
            speeds.push_back(c.rect);
        } else if (c.text.starts_with("Gear: ")) {
            EXPECT_TRUE(inside(c.rect, l.gear_band)) << c.text;
        }
    }
    ASSERT_EQ(speeds.size(), 2u);  // the lap's and the comparison's
    EXPECT_FALSE(overlaps(speeds[0], speeds[1]));
}

TEST(QualiSceneLabels, EndLabelSpots) {
    const toolkit::Rect chart{320, 360, 1240, 680};
    const toolkit::Rect band{320, 550, 1240, 680};
    const toolkit::Font font{12, false};
    const auto m = toolkit::font_metrics(font);
    // Room on the right: 10 px right of the end, 5 px up.
    EXPECT_EQ(end_label_spot({600, 600}, 60, 5, chart, band, font), (toolkit::Point{610, 605}));
    // At the chart's right edge: left of the end point.
    EXPECT_EQ(end_label_spot({1240, 600}, 60, 5, chart, band, font).x, 1240 - 10 - 60);
    // At the band's top or bottom: the whole text stays inside.
    EXPECT_LE(end_label_spot({600, 680}, 60, 5, chart, band, font).y + m.ascent, 680);
    EXPECT_GE(end_label_spot({600, 550}, 60, -15, chart, band, font).y - m.descent, 550);
    // Near another label: a line below it, or above when below is no room.
    const double line = m.ascent + m.descent + 2;
    EXPECT_EQ(end_label_spot({600, 600}, 60, -15, chart, band, font, 592.0).y, 592 - line);
    EXPECT_EQ(end_label_spot({600, 552}, 60, 0, chart, band, font, 556.0).y, 556 + line);
}

TEST_F(QualiSceneTest, PoleLapItselfHasNoComparisonAndNoShadeBeforeTheZone) {
    ASSERT_TRUE(state.request_lap("AAA", "Q3"));
    state.update(1.0);  // rel_dist 25/99, before the zone at 400 m
    draw();
    EXPECT_FALSE(canvas.has_text("Comparison Driver: AAA - Q3"));
    EXPECT_TRUE(canvas.shapes_of_color({0, 100, 0, 100}).empty());
    EXPECT_TRUE(polylines_of(colors::YELLOW).empty());
}

}  // namespace
}  // namespace tarvella

namespace tarvella {
namespace {

// One circuit, one rotation: the qualifying map turns a point exactly as the
// race window's map does for the same rotation.
TEST(QualiTrackRotation, TurnsTheCircuitAsTheRaceWindowDoes) {
    const timing::Telemetry lap = testing::reference_lap();
    for (const double degrees : {0.0, 90.0, -37.5}) {
        const QualiTrack quali = QualiTrack::build(lap, degrees);
        const RaceTrack race = RaceTrack::build(lap, degrees);
        for (std::size_t i = 0; i < lap.X.size(); i += 7) {
            const toolkit::Point q = quali.rotated(lap.X[i], lap.Y[i]);
            const toolkit::Point r = race.transform.rotate_about_centre(lap.X[i], lap.Y[i]);
            EXPECT_NEAR(q.x, r.x, 1e-6) << degrees;
            EXPECT_NEAR(q.y, r.y, 1e-6) << degrees;
        }
    }
}

}  // namespace
}  // namespace tarvella
