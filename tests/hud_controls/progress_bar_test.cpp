// Race events and the progress bar: event finding, drawing, tooltip, hover
// and click-to-seek, checked on a recording canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_window.h"

#include <cstdlib>
#include "panels/progress_bar.h"
#include "toolkit/recording_canvas.h"

namespace tarvella {
namespace {

using testing::PanelTestWindow;
using toolkit::Color;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
using Bar = RaceProgressBarComponent;

// Frames 0..n-1 whose drivers come from `who(i)`: code -> lap; a negative
// lap -n marks the car out on lap n.
std::vector<Frame> make_frames(int n, const std::function<std::map<std::string, int>(int)>& who) {
    // Frame i gets time i * DT and one entry per map key, in the map's sorted order. Each entry
    // takes the absolute value of the lap and is marked Out when the lap was negative.
    std::vector<Frame> frames(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        frames[static_cast<std::size_t>(i)].t = i * DT;
        for (const auto& [code, lap] : who(i)) {
            DriverEntry entry;
            entry.code = DriverCode(code);
            entry.lap = static_cast<std::int16_t>(std::abs(lap));
            entry.state = lap < 0 ? CarState::Out : CarState::Running;
            frames[static_cast<std::size_t>(i)].drivers.push_back(entry);
        }
    }
    return frames;
}

// A record of n frames that hold no cars.
RaceRecord with_frames(int n) {
    RaceRecord data;
    data.frames = make_frames(n, [](int) { return std::map<std::string, int>{}; });
    return data;
}

// A retirement carries no end frame and keeps its lap as text.
RaceEvent dnf(int frame, std::string code, std::string lap) {
    return {Bar::EVENT_DNF, frame, std::nullopt, std::move(code), std::move(lap)};
}

// A flag period has an empty label and no lap.
RaceEvent flag(const char* type, int frame, std::optional<int> end) {
    return {type, frame, end, "", std::nullopt};
}

// --- extract_race_events ---

TEST(ExtractRaceEvents, NoFramesGiveNoEvents) {
    // A status alone, without frames, yields no events.
    EXPECT_TRUE(extract_race_events({}, {{"4", 1.0, 2.0}}, 50).empty());
}

TEST(ExtractRaceEvents, DriversPresentThroughoutGiveNoRetirement) {
    const auto frames = make_frames(300, [](int) {
        return std::map<std::string, int>{{"VER", 3}, {"HAM", 3}};
    });
    EXPECT_TRUE(extract_race_events(frames, {}, 0).empty());
}

TEST(ExtractRaceEvents, RetirementIsTheFirstFrameTheCarIsOutWithItsLap) {
    // ABC drives until frame 60 (lap 12 from frame 50) and is out from frame 61.
    const auto frames = make_frames(200, [](int i) {
        std::map<std::string, int> drivers{{"AAA", 1}};
        drivers["ABC"] = i > 60 ? -12 : (i >= 50 ? 12 : 11);
        return drivers;
    });
    const auto events = extract_race_events(frames, {}, 0);
    ASSERT_EQ(events.size(), 1u);
    // The event is dated at frame 61, the first Out frame, and carries lap 12, the lap that frame
    // shows.
    EXPECT_EQ(events[0], dnf(61, "ABC", "12"));
    EXPECT_EQ(race_event_tooltip_text(events[0]), "DNF: ABC (Lap 12)");
}

TEST(ExtractRaceEvents, RetirementsComeBeforeFlagPeriods) {
    const auto frames = make_frames(100, [](int i) {
        return i < 25 ? std::map<std::string, int>{{"ABC", 1}, {"DEF", 1}}
                      : std::map<std::string, int>{{"ABC", -1}, {"DEF", 1}};
    });
    // Status time 0 to 1 s becomes frames 0 to 25. The retirement at frame 25 still comes first,
    // so the order here goes by kind, not by frame.
    const auto events = extract_race_events(frames, {{"4", 0.0, 1.0}}, 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Bar::EVENT_DNF);
    EXPECT_EQ(events[1], flag(Bar::EVENT_SAFETY_CAR, 0, 25));
}

TEST(ExtractRaceEvents, AHistoryGrownStretchByStretchGivesTheWholeRecordsEvents) {
    // A live record's history grows with each stretch; its events must be
    // those of the record read whole. Two cars out at different times, one
    // out before the first stretch ends.
    const auto frames = make_frames(400, [](int i) {
        std::map<std::string, int> drivers{{"AAA", 3}};
        drivers["ABC"] = i > 40 ? -2 : 2;
        drivers["DEF"] = i > 310 ? -5 : 5;
        return drivers;
    });
    const std::vector<TrackStatusRecord> statuses = {{"4", 2.0, 6.0}, {"2", 14.0, std::nullopt}};
    RaceHistory history;
    int done = 0;
    // The stretch ends bracket each change. ABC is out from frame 41, inside the first stretch.
    // Going from 100 to 101 adds a single frame. 311 stops on DEF's last running frame, 310, and
    // 312 adds its first Out frame. The open status makes the clamped end depend on how many
    // frames exist so far.
    for (const int end : {100, 101, 250, 311, 312, 400}) {
        for (; done < end; ++done)
            history.extend(frames[static_cast<std::size_t>(done)], 0.0);
        // The reference is the whole-record function run on just the frames seen so far.
        const std::vector<Frame> so_far(frames.begin(), frames.begin() + end);
        EXPECT_EQ(race_events_of(history, end, statuses), extract_race_events(so_far, statuses, 0))
            << "after " << end << " frames";
    }
}

TEST(ExtractRaceEvents, FlagPeriodsFollowTheirFrameRules) {
    struct Row {
        const char* name;
        TrackStatusRecord record;
        int n_frames;
        std::optional<RaceEvent> expected;
    };
    // The expected frames put 25 frames in each second, cut down to a whole frame: 10.0 to 12.5 s
    // gives 250 to 312, since 312.5 drops to 312. An open period runs 250 frames past its start,
    // 500 to 750, unless the frames end sooner. A period is dropped only when it ends before frame
    // 0, so -4 to 2 s keeps its start of -100, while -20 s open would end at -250 and is skipped.
    const Row rows[] = {
        {"closed period", {"2", 10.0, 12.5}, 10000, flag(Bar::EVENT_YELLOW_FLAG, 250, 312)},
        {"open last period lasts 250 frames",
         {"4", 20.0, std::nullopt},
         10000,
         flag(Bar::EVENT_SAFETY_CAR, 500, 750)},
        {"open period clamped to the frames",
         {"5", 20.0, std::nullopt},
         600,
         flag(Bar::EVENT_RED_FLAG, 500, 600)},
        {"closed period clamped to the frames",
         {"2", 1.0, 100.0},
         1000,
         flag(Bar::EVENT_YELLOW_FLAG, 25, 1000)},
        {"end time 0 counts as open", {"6", 4.0, 0.0}, 10000, flag(Bar::EVENT_VSC, 100, 350)},
        {"code 7 is a virtual safety car", {"7", 1.0, 2.0}, 10000, flag(Bar::EVENT_VSC, 25, 50)},
        {"negative start and end skipped", {"2", -20.0, -1.0}, 10000, std::nullopt},
        {"negative open period ending before 0 skipped",
         {"2", -20.0, std::nullopt},
         10000,
         std::nullopt},
        {"negative start reaching into the race kept",
         {"4", -4.0, 2.0},
         10000,
         flag(Bar::EVENT_SAFETY_CAR, -100, 50)},
        {"green code gives nothing", {"1", 5.0, 6.0}, 10000, std::nullopt},
        {"empty code gives nothing", {"", 5.0, 6.0}, 10000, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The frames are default-constructed, because only their count matters for flag periods.
        const std::vector<Frame> frames(static_cast<std::size_t>(row.n_frames));
        const auto events = extract_race_events(frames, {row.record}, 58);
        if (row.expected) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], *row.expected);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(RaceEventTooltip, TextByKind) {
    struct Row {
        RaceEvent event;
        const char* text;
    };
    // A lap of "0" or an empty lap leaves the lap off the DNF text, while "?" is kept. An unknown
    // type falls back to Event.
    const Row rows[] = {
        {dnf(10, "ABC", "12"), "DNF: ABC (Lap 12)"},
        {dnf(10, "ABC", "?"), "DNF: ABC (Lap ?)"},
        {dnf(10, "ABC", "0"), "DNF: ABC"},
        {dnf(10, "ABC", ""), "DNF: ABC"},
        {flag(Bar::EVENT_SAFETY_CAR, 5, 10), "Safety Car"},
        {flag(Bar::EVENT_YELLOW_FLAG, 5, 10), "Yellow Flag"},
        {flag(Bar::EVENT_RED_FLAG, 5, 10), "Red Flag"},
        {flag(Bar::EVENT_VSC, 5, 10), "Virtual SC"},
        {flag("other", 5, 10), "Event"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(race_event_tooltip_text(row.event), row.text);
}

// --- The component ---

class ProgressBarTest : public ::testing::Test {
  protected:
    // Window 1920 wide: the bar spans x 340..1660 (1320 px), y 30..54.
    PanelTestWindow window{1920, 1080, with_frames(1000)};
    RecordingCanvas canvas{1920, 1080};
    Bar bar{340, 260, 30, 24, 16};

    // The bar starts hidden and needs on_resize to work out its geometry from the window, so each
    // test shows it through this helper.
    void show(int total_frames, std::optional<int> laps, std::vector<RaceEvent> events) {
        bar.set_race_data(total_frames, laps, std::move(events));
        bar.toggle_visibility();
        bar.on_resize(window);
    }
    // Maps a frame to its pixel: frame / total frames of the 1320 px width, counted from x 340.
    double x_of(double frame) const { return 340 + frame / bar.total_frames() * 1320; }
    std::vector<DrawCall> texts_of_size(double size) const {
        std::vector<DrawCall> found;
        for (const auto& call : canvas.texts()) {
            // Lap numbers are the only texts drawn at size 9.
            if (call.font.size == size)
                found.push_back(call);
        }
        return found;
    }
};

TEST_F(ProgressBarTest, SetRaceDataSortsEventsStablyAndDefaultsTotals) {
    // Zero totals are raised to 1. The two events at frame 50 keep their given order, B then A,
    // behind the earlier VSC.
    bar.set_race_data(0, 0, {dnf(50, "B", "1"), flag(Bar::EVENT_VSC, 10, 20), dnf(50, "A", "1")});
    EXPECT_EQ(bar.total_frames(), 1);
    EXPECT_EQ(bar.total_laps(), 1);
    ASSERT_EQ(bar.events().size(), 3u);
    EXPECT_EQ(bar.events()[0].frame, 10);
    EXPECT_EQ(bar.events()[1].label, "B");
    EXPECT_EQ(bar.events()[2].label, "A");
    // An absent lap count also gives 1.
    bar.set_race_data(500, std::nullopt, {});
    EXPECT_EQ(bar.total_laps(), 1);
}

TEST_F(ProgressBarTest, StartsHiddenAndDrawsNothingUntilToggled) {
    bar.set_race_data(1000, 58, {dnf(100, "ABC", "3")});
    EXPECT_FALSE(bar.visible());
    bar.draw(window, canvas);
    EXPECT_TRUE(canvas.calls().empty());
    // A hidden bar does not take presses.
    EXPECT_FALSE(bar.on_mouse_press(window, 1000, 40, toolkit::MouseButton::Left, 0).consumed);
    // toggle_visibility returns the new state.
    EXPECT_TRUE(bar.toggle_visibility());
    bar.draw(window, canvas);
    EXPECT_FALSE(canvas.calls().empty());
}

TEST_F(ProgressBarTest, BarGeometryFollowsTheWindowWidth) {
    show(1000, 1, {});
    EXPECT_DOUBLE_EQ(bar.bar_left(), 340);
    EXPECT_DOUBLE_EQ(bar.bar_width(), 1320);
    window.on_resize(500, 400);
    bar.on_resize(window);
    // 500 - 340 - 260 is -100, which is raised to the 100 px minimum.
    EXPECT_DOUBLE_EQ(bar.bar_width(), 100);  // never narrower than 100
}

TEST_F(ProgressBarTest, DrawsBarPlayedPartAndCursor) {
    show(1000, 1, {});
    // Seeking to 250.7 draws at frame 250, so 250 / 1000 * 1320 = 330 px. The played part ends at
    // 670, inset 2 px from the bar's bottom and top (32 to 52), and the cursor reaches 2 px past
    // each edge.
    window.apply(command::Seek{250.7});
    bar.draw(window, canvas);
    const auto fills = canvas.shapes_of_color(Bar::COLORS.at("progress_fill"));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (toolkit::Rect{340, 32, 340 + 330, 52}));
    const auto cursor = canvas.shapes_of_color(Bar::COLORS.at("current_position"));
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].points, (std::vector<toolkit::Point>{{670, 28}, {670, 56}}));
    EXPECT_EQ(cursor[0].line_width, 3);
    // The Yellow and VSC labels are drawn even though the bar has no events.
    EXPECT_TRUE(canvas.has_text("Yellow"));
    EXPECT_TRUE(canvas.has_text("VSC"));
}

TEST_F(ProgressBarTest, LapNumbersFor58Laps) {
    show(58000, 58, {});
    bar.draw(window, canvas);
    std::vector<std::string> numbers;
    for (const auto& call : texts_of_size(9))
        numbers.push_back(call.text);
    // Numbers show lap 1, every tenth lap and the last lap, while every lap gets a marker.
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "10", "20", "30", "40", "50", "58"}));
    EXPECT_EQ(canvas.shapes_of_color(Bar::COLORS.at("lap_marker")).size(), 58u);
    // Lap 10 ends at frame 10000; its number hangs below the bar.
    const auto ten = canvas.find_text("10");
    ASSERT_TRUE(ten);
    // With 1000 frames per lap, lap 10 ends at frame 10000.
    EXPECT_DOUBLE_EQ(ten->anchor().x, x_of(10000));
    // 26 is 4 px below the bar's bottom at 30.
    EXPECT_DOUBLE_EQ(ten->rect.top, 26);
}

TEST_F(ProgressBarTest, NoLapTicksForOneOrZeroLaps) {
    for (int laps : {1, 0}) {
        SCOPED_TRACE(laps);
        canvas.clear_calls();
        // Each pass uses a new bar, so no state carries over between the lap counts.
        Bar fresh(340, 260, 30, 24, 16);
        fresh.set_race_data(1000, laps, {});
        fresh.toggle_visibility();
        fresh.draw(window, canvas);
        EXPECT_TRUE(canvas.shapes_of_color(Bar::COLORS.at("lap_marker")).empty());
        EXPECT_TRUE(texts_of_size(9).empty());
    }
}

TEST_F(ProgressBarTest, ShortFlagPeriodIsStillFourPixelsWide) {
    // 100 frames of 100000 are 1.32 px on a 1320 px bar.
    show(100000, 1,
         {flag(Bar::EVENT_YELLOW_FLAG, 1000, 1100), flag(Bar::EVENT_SAFETY_CAR, 0, 50000)});
    bar.draw(window, canvas);
    const auto yellow = canvas.shapes_of_color(Bar::COLORS.at("yellow_flag"));
    ASSERT_EQ(yellow.size(), 1u);
    EXPECT_DOUBLE_EQ(yellow[0].rect.left, x_of(1000));
    // The 1.32 px strip is widened to 4 px, measured from its start.
    EXPECT_DOUBLE_EQ(yellow[0].rect.width(), 4);
    EXPECT_DOUBLE_EQ(yellow[0].rect.bottom, 55);  // 6 px high, centred 4 px above the bar
    EXPECT_DOUBLE_EQ(yellow[0].rect.top, 61);
    const auto sc = canvas.shapes_of_color(Bar::COLORS.at("safety_car"));
    ASSERT_EQ(sc.size(), 1u);
    // The safety car spans frames 0 to 50000, half the bar: 660 px.
    EXPECT_DOUBLE_EQ(sc[0].rect.width(), 660);
}

TEST_F(ProgressBarTest, StripsOutsideTheFramesOrWithoutLengthAreNotDrawn) {
    show(1000, 1,
         {flag(Bar::EVENT_RED_FLAG, 1200, 1400), flag(Bar::EVENT_RED_FLAG, 300, 300),
          flag(Bar::EVENT_RED_FLAG, 900, std::nullopt)});
    bar.draw(window, canvas);
    const auto red = canvas.shapes_of_color(Bar::COLORS.at("red_flag"));
    ASSERT_EQ(red.size(), 1u);  // the one without an end lasts 100 frames, clamped to 1000
    EXPECT_DOUBLE_EQ(red[0].rect.left, x_of(900));
    EXPECT_DOUBLE_EQ(red[0].rect.right, x_of(1000));
}

TEST_F(ProgressBarTest, RetirementCrossSitsInTheMarkerBand) {
    show(1000, 1, {dnf(500, "ABC", "12")});
    bar.draw(window, canvas);
    const auto cross = canvas.shapes_of_color(Bar::COLORS.at("dnf"));
    ASSERT_EQ(cross.size(), 2u);
    // Frame 500 is at x 1000. The cross is two 2 px lines over a 12 px square, x 994 to 1006 and y
    // 58 to 70, above the bar.
    EXPECT_EQ(cross[0].points, (std::vector<toolkit::Point>{{994, 58}, {1006, 70}}));
    EXPECT_EQ(cross[1].points, (std::vector<toolkit::Point>{{994, 70}, {1006, 58}}));
    EXPECT_EQ(cross[0].line_width, 2);
}

TEST_F(ProgressBarTest, HoverPicksTheNearestEventWithinTwoPercent) {
    // 2 % of 1000 frames: events fewer than 20 frames away count.
    show(1000, 1, {dnf(490, "EAR", "1"), dnf(510, "LAT", "1"), dnf(800, "FAR", "1")});
    struct Row {
        const char* name;
        double frame;
        double y;
        std::optional<std::string> label;
    };
    // The pointer frame is cut down to a whole frame. 500.5 becomes frame 500, which is 10 from
    // both 490 and 510, and the earlier event wins. 780.5 becomes 780, 20 from 800, and 20 is not
    // less than the limit. y 80 is still in the hover band, while 80.5 and 29 are outside it.
    const Row rows[] = {
        {"equal distance: the earlier wins", 500.5, 40, "EAR"},
        {"nearer to the later", 506.5, 40, "LAT"},
        {"19 frames away", 781.5, 40, "FAR"},
        {"20 frames away is too far", 780.5, 40, std::nullopt},
        {"top of the hover band", 800.5, 80, "FAR"},
        {"above the hover band", 800.5, 80.5, std::nullopt},
        {"below the bar", 800.5, 29, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bar.on_mouse_motion(window, x_of(row.frame), row.y, 0, 0);
        if (row.label) {
            ASSERT_TRUE(bar.hover_event());
            EXPECT_EQ(bar.hover_event()->label, *row.label);
        } else {
            EXPECT_FALSE(bar.hover_event());
        }
    }
}

TEST_F(ProgressBarTest, HiddenBarIgnoresMotionAndDrawsNoTooltip) {
    show(1000, 1, {dnf(500, "ABC", "12")});
    bar.on_mouse_motion(window, x_of(500.5), 40, 0, 0);
    ASSERT_TRUE(bar.hover_event());
    bar.toggle_visibility();
    bar.on_mouse_motion(window, 10, 500, 0, 0);  // ignored: the hover stays
    EXPECT_TRUE(bar.hover_event());
    bar.draw_overlays(window, canvas);
    // Hidden, the bar draws no tooltip although the hover is kept.
    EXPECT_TRUE(canvas.calls().empty());
}

TEST_F(ProgressBarTest, TooltipTextBoxAndClampingToTheWindow) {
    struct Row {
        const char* name;
        double left_margin;
        double right_margin;
        RaceEvent event;
        double pointer_frame;
        const char* text;
        double centre_x;
    };
    // Each row builds a bar with its own margins so the event sits near one window edge. Mid-bar,
    // the text centre is the event's x, 1000. Both edge rows expect the centre held 100 px inside
    // the window, at 100 and at 1920 - 100 = 1820.
    const Row rows[] = {
        {"retirement mid-bar", 340, 260, dnf(500, "ABC", "12"), 500.5, "DNF: ABC (Lap 12)", 1000},
        {"flag near the left edge", 20, 260, flag(Bar::EVENT_SAFETY_CAR, 0, 50), 0.5, "Safety Car",
         100},
        {"flag near the right edge", 340, 20, flag(Bar::EVENT_RED_FLAG, 999, 1000), 999.5,
         "Red Flag", 1820},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bar edge_bar(row.left_margin, row.right_margin, 30, 24, 16);
        edge_bar.set_race_data(1000, 1, {row.event});
        edge_bar.toggle_visibility();
        edge_bar.on_resize(window);
        // Places the pointer half a frame past the event's frame, which still falls on that frame
        // once cut down.
        const double x = edge_bar.bar_left() + row.pointer_frame / 1000 * edge_bar.bar_width();
        edge_bar.on_mouse_motion(window, x, 40, 0, 0);
        canvas.clear_calls();
        edge_bar.draw_overlays(window, canvas);

        const auto text = canvas.find_text(row.text);
        ASSERT_TRUE(text);
        EXPECT_DOUBLE_EQ(text->anchor().x, row.centre_x);
        EXPECT_DOUBLE_EQ(text->anchor().y, 90);  // 20 px above the marker band
        EXPECT_EQ(text->color, toolkit::colors::WHITE);
        EXPECT_EQ(text->font.size, 12);
        const auto boxes = canvas.shapes_of_color({40, 40, 40, 230});
        ASSERT_EQ(boxes.size(), 1u);
        const double text_width = canvas.text_width(row.text, {12, false});
        // The box is 8 px wider than the text on each side and 20 px high, centred on the text.
        EXPECT_DOUBLE_EQ(boxes[0].rect.width(), text_width + 16);
        EXPECT_DOUBLE_EQ(boxes[0].rect.height(), 20);
        EXPECT_DOUBLE_EQ((boxes[0].rect.left + boxes[0].rect.right) / 2, row.centre_x);
        // The tooltip is the last thing drawn.
        EXPECT_EQ(canvas.calls().back().kind, DrawCall::Kind::Text);
    }
}

TEST_F(ProgressBarTest, SeekHitRules) {
    show(1000, 1, {flag(Bar::EVENT_YELLOW_FLAG, 400, 600)});
    struct Row {
        const char* name;
        double x;
        double y;
        std::optional<double> frame;  // absent: the press is not taken
    };
    // A press 3 px below the bar is taken and one 6 px below is not. A press 5 px above (59) is
    // taken, but y 60 lies on the flag strip and is not. The right end maps to 999, the last
    // frame, not to 1000.
    const Row rows[] = {
        {"middle of the bar", x_of(500), 40, 500},
        {"3 pixels below the bar", x_of(500), 27, 500},
        {"5 pixels above the bar", x_of(500), 59, 500},
        {"on the flag strip above", x_of(500), 60, std::nullopt},
        {"6 pixels below the bar", x_of(500), 24, std::nullopt},
        {"left end", 340, 40, 0},
        {"right end gives the last frame", 1660, 40, 999},
        {"left of the bar", 339.5, 40, std::nullopt},
        {"right of the bar", 1660.5, 40, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Resetting to 123.5 before each press makes an untaken press show as an unchanged frame.
        window.apply(command::Seek{123.5});
        const bool taken =
            window.offer(bar.on_mouse_press(window, row.x, row.y, toolkit::MouseButton::Right, 0));
        EXPECT_EQ(taken, row.frame.has_value());
        EXPECT_DOUBLE_EQ(window.playback().frame_index, row.frame.value_or(123.5));
    }
}

// --- Spoiler-safe ---

// 1000 frames of a 10-lap race whose leader stands still from frame 400 to
// 600 (a stoppage): the bar then measures distance, not time.
std::vector<float> stoppage_share() {
    std::vector<Frame> frames(1000);
    for (int i = 0; i < 1000; ++i) {
        // The leader covers a lap every 80 frames and stops at 5 laps from frame 400 to 600, then
        // goes on. Frame 999 is therefore at 5 + 399 / 80 laps.
        const double laps = i < 400 ? i / 80.0 : (i < 600 ? 5.0 : 5.0 + (i - 600) / 80.0);
        DriverEntry leader;  // 1000 m laps
        leader.code = DriverCode("LEA");
        leader.lap = static_cast<std::int16_t>(std::floor(laps) + 1);
        leader.dist = static_cast<float>(1000 * (laps - std::floor(laps)));
        leader.progress = static_cast<float>(1000 * laps);
        leader.rel_dist = 0.99f;  // lagging at the line, as telemetry may: not used
        frames[static_cast<std::size_t>(i)].drivers = {leader};
    }
    return leader_race_share(frames, 10);
}

TEST_F(ProgressBarTest, SpoilerSafeDrawsOnlyEventsUpToTheFrameOnScreen) {
    const std::vector<RaceEvent> events = {
        dnf(100, "AAA", "2"), dnf(500, "BBB", "6"), dnf(900, "CCC", "9"),
        flag(Bar::EVENT_SAFETY_CAR, 300, 700), flag(Bar::EVENT_YELLOW_FLAG, 800, 850)};
    show(1000, 10, events);
    // From here the cursor shows the leader's share of the race distance, not the frame's share of
    // the record.
    bar.set_spoiler_safe(stoppage_share());
    const Color strip_colors[] = {Bar::COLORS.at("safety_car"), Bar::COLORS.at("yellow_flag")};
    struct Row {
        const char* name;
        double frame;
        std::size_t crosses;  // retirements drawn
        double cursor_x;      // the leader's share of the 10 laps
    };
    // Frame 150 is 150 / 80 = 1.875 laps, 0.1875 of 10, so the cursor is at x 340 + 247.5. At
    // frame 450 the share is 0.5, yet the retirement at frame 500, which has the same share, is
    // not drawn. Only events at or before the frame on screen count.
    const Row rows[] = {
        {"start", 0, 0, 340},
        {"after the first retirement", 150, 1, 340 + 1320 * 150 / 800.0},
        {"in the stoppage", 450, 1, 340 + 1320 * 0.5},
        {"after the second", 650, 2, 340 + 1320 * (5 + 50 / 80.0) / 10},
        {"last frame", 999, 3, 340 + 1320 * (5 + 399 / 80.0) / 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        canvas.clear_calls();
        window.apply(command::Seek{row.frame});
        bar.draw(window, canvas);
        const auto cursor = canvas.shapes_of_color(Bar::COLORS.at("current_position"));
        ASSERT_EQ(cursor.size(), 1u);
        const double cursor_x = cursor[0].points[0].x;
        EXPECT_NEAR(cursor_x, row.cursor_x, 0.01);
        const auto crosses = canvas.shapes_of_color(Bar::COLORS.at("dnf"));
        EXPECT_EQ(crosses.size(), 2 * row.crosses);
        for (const DrawCall& line : crosses)
            EXPECT_LE((line.points[0].x + line.points[1].x) / 2, cursor_x + 1e-9);
        for (const Color& color : strip_colors) {
            for (const DrawCall& strip : canvas.shapes_of_color(color)) {
                EXPECT_LE(strip.rect.left, cursor_x + 1e-9);
                // Never past the cursor, except a short one's 4 px minimum.
                EXPECT_LE(strip.rect.right, std::max(cursor_x, strip.rect.left + 4) + 1e-9);
            }
        }
        // A retirement still to come gives no tooltip either.
        bar.on_mouse_motion(window, bar._frame_to_x(900), 40, 0, 0);
        EXPECT_EQ(bar.hover_event().has_value(), row.crosses == 3);
    }
    // A click on the bar seeks to the first frame the leader reached that share.
    window.apply(command::Seek{0});
    // The leader first reaches share 0.5 at frame 400, when it stops at 5 laps, so the seek lands
    // there rather than anywhere later in the stoppage.
    window.offer(bar.on_mouse_press(window, 340 + 1320 * 0.5, 40, toolkit::MouseButton::Left, 0));
    EXPECT_DOUBLE_EQ(window.playback().frame_index, 400);
}

}  // namespace
}  // namespace tarvella
