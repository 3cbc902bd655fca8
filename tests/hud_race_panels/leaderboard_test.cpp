#include "ui_components/leaderboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hud_fixtures.h"

namespace tarvella {
namespace {

using hudtest::car;
using hudtest::entry;
using hudtest::TestWindow;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
namespace colors = toolkit::colors;

// 1920 x 1080 window: panel at x 1672, title top y0 = 1040, first row top 1010.
constexpr double X = 1672;
constexpr double Y0 = 1040;
constexpr double GAP_X = X + 240 - 36;

double row_top(int i) {
    return Y0 - 30 - 25 * i;
}

std::vector<std::string> row_codes(const LeaderboardComponent& lb) {
    std::vector<std::string> codes;
    for (const auto& r : lb.rects)
        codes.push_back(r.code);
    return codes;
}

TEST(Leaderboard, EmptyListDrawsTitleAndButtonsOnly) {
    TestWindow window;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    lb.set_entries({});
    lb.draw(window, canvas);
    EXPECT_EQ(canvas.text_strings(), (std::vector<std::string>{"Leaderboard", "I", "L"}));
    EXPECT_EQ(canvas.of_kind(DrawCall::Kind::FilledCircle).size(), 2u);
    EXPECT_EQ(canvas.of_kind(DrawCall::Kind::OutlinedCircle).size(), 2u);
    EXPECT_EQ(canvas.calls().size(), 7u);
    EXPECT_TRUE(lb.rects.empty());
}

struct OrderCase {
    std::string name;
    std::vector<LeaderboardEntry> entries;  // progress order
    std::vector<std::string> rows;          // expected display order
    bool lap_one_note;
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaderboardOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LeaderboardOrder, RowsAndLapOneNote) {
    const OrderCase& c = GetParam();
    TestWindow window;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    lb.set_entries(c.entries);
    lb.draw(window, canvas);

    EXPECT_EQ(row_codes(lb), c.rows);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const auto label = canvas.find_text(std::to_string(i + 1) + ". " + c.rows[i]);
        ASSERT_TRUE(label) << c.rows[i];
        EXPECT_EQ(label->anchor().y, row_top(static_cast<int>(i)));
    }
    const auto note = canvas.find_text("May be inaccurate during Lap 1");
    EXPECT_EQ(note.has_value(), c.lap_one_note);
    if (note) {
        EXPECT_EQ(note->color, colors::YELLOW);
        EXPECT_EQ(note->anchor().x, X);
        EXPECT_EQ(note->anchor().y, Y0 - 30 - 25.0 * static_cast<double>(c.entries.size()) - 20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardOrder,
    ::testing::Values(
        // On lap 1 the distance into the lap is ignored: cars behind the line
        // at the start still count their last lap's distance.
        OrderCase{"all_on_lap_one_keep_progress_order",
                  {entry(car("AAA", 1, 50), 500), entry(car("BBB", 1, 900), 400),
                   entry(car("CCC", 1, 10), 100)},
                  {"AAA", "BBB", "CCC"},
                  true},
        OrderCase{"lap_two_sorts_by_lap_then_dist",
                  {entry(car("AAA", 2, 100), 11000), entry(car("BBB", 2, 500), 10900),
                   entry(car("CCC", 1, 900), 9000)},
                  {"BBB", "AAA", "CCC"},
                  false},
        OrderCase{"equal_lap_and_dist_keep_progress_order",
                  {entry(car("AAA", 3, 200), 30000), entry(car("BBB", 3, 200), 29000)},
                  {"AAA", "BBB"},
                  false},
        OrderCase{"no_lap_keeps_progress_order_without_note",
                  {entry(car("AAA", 0), 300), entry(car("BBB", 0), 200)},
                  {"AAA", "BBB"},
                  false},
        OrderCase{"car_without_lap_behind_lap_one_leader",
                  {entry(car("AAA", 1), 300), entry(car("BBB", 0), 200)},
                  {"AAA", "BBB"},
                  true}),
    [](const auto& info) { return info.param.name; });

TEST(Leaderboard, OutOnlyAtRelDistExactlyOne) {
    const std::vector<std::pair<float, std::string>> cases = {{1.0f, "1. AAA   OUT"},
                                                              {0.9999f, "1. AAA"}};
    for (const auto& [rel_dist, label] : cases) {
        TestWindow window;
        LeaderboardComponent lb(X);
        RecordingCanvas canvas(1920, 1080);
        DriverEntry d = car("AAA", 3);
        d.rel_dist = rel_dist;
        lb.set_entries({entry(d, 100)});
        lb.draw(window, canvas);
        EXPECT_TRUE(canvas.has_text(label)) << rel_dist;
        EXPECT_EQ(canvas.texts_containing("OUT").size(), rel_dist == 1.0f ? 1u : 0u) << rel_dist;
    }
}

struct GapCase {
    std::string name;
    std::optional<bool> window_gaps;
    std::optional<bool> window_neighbor_gaps;
    std::vector<std::string> labels;  // per display row; "" = no label
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaderboardGaps : public ::testing::TestWithParam<GapCase> {};

// Progress order AAA, BBB (100 m = 1.8 s back), CCC (300 m = 5.4 s back), but
// on lap 2 the display order is BBB, AAA, CCC: the progress leader is not first.
TEST_P(LeaderboardGaps, LabelsPerDisplayedRow) {
    const GapCase& c = GetParam();
    TestWindow window;
    window.leaderboard_show_gaps = c.window_gaps;
    window.leaderboard_show_neighbor_gaps = c.window_neighbor_gaps;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    lb.set_entries({entry(car("AAA", 2, 100), 30000), entry(car("BBB", 2, 500), 29000),
                    entry(car("CCC", 2, 50), 27000)});
    lb.draw(window, canvas);
    ASSERT_EQ(row_codes(lb), (std::vector<std::string>{"BBB", "AAA", "CCC"}));

    const auto gaps = hudtest::texts_at_x(canvas, GAP_X);
    for (int i = 0; i < 3; ++i) {
        const auto it = gaps.find(row_top(i));
        EXPECT_EQ(it == gaps.end() ? "" : it->second, c.labels[static_cast<std::size_t>(i)])
            << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardGaps,
    ::testing::Values(GapCase{"modes_off", std::nullopt, std::nullopt, {"", "", ""}},
                      GapCase{"leader_mode", true, std::nullopt, {"+1.8s", "-", "+5.4s"}},
                      GapCase{"interval_mode", std::nullopt, true, {"-", "", "+3.6s"}},
                      GapCase{"both_true_shows_intervals", true, true, {"-", "", "+3.6s"}},
                      GapCase{"both_false", false, false, {"", "", ""}}),
    [](const auto& info) { return info.param.name; });

TEST(Leaderboard, LeaderGapRoundsToOneDecimal) {
    TestWindow window;
    window.leaderboard_show_gaps = true;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    // 1.26 s at 55.56 m/s is 70.0056 m, 700.056 world units.
    lb.set_entries({entry(car("AAA"), 10000), entry(car("BBB"), 10000 - 700.056)});
    lb.draw(window, canvas);
    EXPECT_EQ(hudtest::texts_at_x(canvas, GAP_X)[row_top(1)], "+1.3s");
    EXPECT_NEAR(lb.computed_neighbor_gaps["BBB"].ahead->metres, 70.0056, 1e-9);
    EXPECT_EQ(lb.computed_neighbor_gaps["BBB"].ahead->code, "AAA");
    EXPECT_FALSE(lb.computed_neighbor_gaps["AAA"].ahead);
}

struct DrainCase {
    std::string name;
    bool adapter;
    std::optional<int> adapter_health;  // absent: the adapter returns nothing
    std::map<int, int> max_tyre_life;
    float tyre_life;
    std::optional<double> bright_height;  // pixels of the clip; absent: dim icon only
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaderboardDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(LeaderboardDrain, ClipCoversTheHealthyShare) {
    const DrainCase& c = GetParam();
    TestWindow window;
    window.max_tyre_life = c.max_tyre_life;
    window.frames = {hudtest::frame_of({car("AAA")}, 0.0), hudtest::frame_of({car("AAA")}, 0.04)};
    window.n_frames = 2;
    window.frame_index = 7.6;  // past the end: the last frame is used
    auto* provider = new hudtest::FakeHealthProvider;
    if (c.adapter) {
        if (c.adapter_health)
            provider->health["AAA"] = *c.adapter_health;
        window.degradation_integrator.reset(provider);
    } else {
        delete provider;
        provider = nullptr;
    }
    LeaderboardComponent lb(X);
    const auto tex = std::make_shared<hudtest::FakeTexture>();
    lb._tyre_textures = {{"1.0", tex}};
    DriverEntry d = car("AAA", 5);
    d.tyre = 1.0f;
    d.tyre_life = c.tyre_life;
    lb.set_entries({entry(d, 100)});
    RecordingCanvas canvas(1920, 1080);
    lb.draw(window, canvas);

    const auto draws = canvas.textures_of(tex.get());
    ASSERT_GE(draws.size(), 1u);
    EXPECT_NEAR(draws[0].opacity, 80.0 / 255.0, 1e-9);
    // Icon centre (right - 10, top - 12) = (1902, 998), 16 x 16.
    EXPECT_EQ(draws[0].rect, (toolkit::Rect{1894, 990, 1910, 1006}));
    const auto clips = canvas.of_kind(DrawCall::Kind::SetClip);
    if (c.bright_height) {
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].opacity, 1.0);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].rect, (toolkit::Rect{1894, 990, 1910, 990 + *c.bright_height}));
        ASSERT_TRUE(draws[1].clip);
        EXPECT_EQ(*draws[1].clip, clips[0].rect);
        EXPECT_FALSE(canvas.clip()) << "clip left set after the icon";
    } else {
        EXPECT_EQ(draws.size(), 1u);
        EXPECT_TRUE(clips.empty());
    }
    if (provider) {
        ASSERT_TRUE(provider->last_frame_t);
        EXPECT_DOUBLE_EQ(*provider->last_frame_t, 0.04);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardDrain,
    ::testing::Values(
        DrainCase{"age_without_max_life_uses_30_laps", false, std::nullopt, {}, 15, 8},
        DrainCase{"age_30_laps_is_worn_out", false, std::nullopt, {}, 30, std::nullopt},
        DrainCase{"age_beyond_30_laps_is_worn_out", false, std::nullopt, {}, 41, std::nullopt},
        DrainCase{"new_tyre_is_fully_bright", false, std::nullopt, {}, 0, 16},
        DrainCase{"age_against_compound_max_life", false, std::nullopt, {{1, 20}}, 5, 12},
        DrainCase{"other_compound_max_life_ignored", false, std::nullopt, {{2, 20}}, 15, 8},
        DrainCase{"adapter_health_half", true, 50, {}, 29, 8},
        DrainCase{"adapter_health_zero_dim_only", true, 0, {}, 0, std::nullopt},
        DrainCase{"adapter_without_record_fully_bright", true, std::nullopt, {}, 29, 16}),
    [](const auto& info) { return info.param.name; });

struct TyreBlockCase {
    std::string name;
    float tyre;
    int drs;
    float tyre_life;
    bool block;  // icon, age and dot drawn
    toolkit::Color dot;
    std::string age;
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const TyreBlockCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaderboardTyreBlock : public ::testing::TestWithParam<TyreBlockCase> {};

TEST_P(LeaderboardTyreBlock, IconAgeAndDrsDot) {
    const TyreBlockCase& c = GetParam();
    TestWindow window;
    LeaderboardComponent lb(X);
    lb._tyre_textures = {{"1.0", std::make_shared<hudtest::FakeTexture>()},
                         {"-1.0", std::make_shared<hudtest::FakeTexture>()}};
    DriverEntry d = car("AAA", 5);
    d.tyre = c.tyre;
    d.drs = static_cast<std::uint8_t>(c.drs);
    d.tyre_life = c.tyre_life;
    lb.set_entries({entry(d, 100)});
    RecordingCanvas canvas(1920, 1080);
    lb.draw(window, canvas);

    std::vector<DrawCall> dots;
    for (const auto& call : canvas.of_kind(DrawCall::Kind::FilledCircle))
        if (call.radius == 4)
            dots.push_back(call);
    std::vector<DrawCall> ages;
    for (const auto& call : canvas.texts())
        if (call.font == toolkit::Font{8, true})
            ages.push_back(call);
    if (!c.block) {
        EXPECT_TRUE(canvas.textures().empty());
        EXPECT_TRUE(dots.empty());
        EXPECT_TRUE(ages.empty());
        return;
    }
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].color, c.dot);
    EXPECT_EQ(dots[0].anchor(), (toolkit::Point{1882, 998}));
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_EQ(ages[0].text, c.age);
    EXPECT_EQ(ages[0].anchor(), (toolkit::Point{1910, 990}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardTyreBlock,
    ::testing::Values(
        TyreBlockCase{"drs_available_gray", 1.0f, 8, 12.7f, true, colors::GRAY, "12"},
        TyreBlockCase{"drs_10_green", 1.0f, 10, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_12_green", 1.0f, 12, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_14_green", 1.0f, 14, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_off_gray", 1.0f, 0, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"unknown_compound_icon", -1.0f, 0, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"tyre_life_not_a_number", 1.0f, 0, std::numeric_limits<float>::quiet_NaN(),
                      true, colors::GRAY, "0"},
        TyreBlockCase{"compound_change_has_no_icon", 1.5f, 10, 3, false, colors::GRAY, ""},
        TyreBlockCase{"compound_without_picture", 2.0f, 10, 3, false, colors::GRAY, ""}),
    [](const auto& info) { return info.param.name; });

class LeaderboardClicks : public ::testing::Test {
  protected:
    void SetUp() override {
        lb.set_entries({entry(car("AAA"), 300), entry(car("BBB"), 200), entry(car("CCC"), 100)});
    }
    void draw() {
        canvas.clear_calls();
        lb.draw(window, canvas);
    }
    // Draws, then clicks the middle of the row showing `code`.
    bool click_row(const std::string& code, int modifiers = toolkit::MOD_NONE) {
        draw();
        for (const auto& r : lb.rects)
            if (r.code == code)
                return lb.on_mouse_press(window, (r.rect.left + r.rect.right) / 2,
                                         (r.rect.bottom + r.rect.top) / 2,
                                         toolkit::MouseButton::Left, modifiers);
        ADD_FAILURE() << "no row " << code;
        return false;
    }
    bool click_button(const std::optional<toolkit::Rect>& box) {
        draw();
        if (!box) {
            ADD_FAILURE() << "no button box";
            return false;
        }
        // Corner of the box: bounds are inclusive.
        return lb.on_mouse_press(window, box->right, box->top, toolkit::MouseButton::Right,
                                 toolkit::MOD_NONE);
    }

    TestWindow window;
    LeaderboardComponent lb{X};
    RecordingCanvas canvas{1920, 1080};
};

using Codes = std::vector<std::string>;

TEST_F(LeaderboardClicks, NothingConsumedBeforeTheFirstDraw) {
    EXPECT_FALSE(lb.on_mouse_press(window, X + 10, row_top(0) - 5, toolkit::MouseButton::Left, 0));
    EXPECT_FALSE(lb.on_mouse_press(window, X + 230, Y0 - 15, toolkit::MouseButton::Left, 0));
}

TEST_F(LeaderboardClicks, PlainClickSelectsOneAndClickingItAgainClears) {
    EXPECT_TRUE(click_row("BBB"));
    EXPECT_EQ(window.selected_drivers, Codes{"BBB"});
    EXPECT_EQ(window.selected_driver, "BBB");

    EXPECT_TRUE(click_row("BBB"));
    EXPECT_TRUE(window.selected_drivers.empty());
    EXPECT_FALSE(window.selected_driver);
}

TEST_F(LeaderboardClicks, ShiftClicksBuildAListAndAPlainClickReplacesIt) {
    EXPECT_TRUE(click_row("CCC", toolkit::MOD_SHIFT));
    EXPECT_TRUE(click_row("AAA", toolkit::MOD_SHIFT));
    EXPECT_TRUE(click_row("BBB", toolkit::MOD_SHIFT));
    EXPECT_EQ(window.selected_drivers, (Codes{"CCC", "AAA", "BBB"}));
    EXPECT_EQ(window.selected_driver, "BBB");

    EXPECT_TRUE(click_row("AAA", toolkit::MOD_SHIFT));  // shift on a selected row removes it
    EXPECT_EQ(window.selected_drivers, (Codes{"CCC", "BBB"}));
    EXPECT_EQ(window.selected_driver, "BBB");

    EXPECT_TRUE(click_row("AAA"));
    EXPECT_EQ(window.selected_drivers, Codes{"AAA"});
    EXPECT_EQ(window.selected_driver, "AAA");
}

TEST_F(LeaderboardClicks, SelectedRowsAreHighlightedFromTheWindowList) {
    window.selected_drivers = {"BBB"};
    window.leaderboard_show_gaps = true;
    draw();
    const auto highlights = canvas.shapes_of_color(colors::LIGHT_GRAY);
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].rect, (toolkit::Rect{X, row_top(1) - 25, X + 240, row_top(1)}));
    EXPECT_EQ(canvas.find_text("2. BBB")->color, colors::BLACK);
    EXPECT_EQ(canvas.find_text("1. AAA")->color, colors::WHITE);
    EXPECT_EQ(canvas.find_text("-")->color, colors::LIGHT_GRAY);
    ASSERT_EQ(canvas.texts_containing("+").size(), 2u);
    EXPECT_EQ(canvas.texts_containing("+")[0].color, colors::BLACK);
}

TEST_F(LeaderboardClicks, ButtonsToggleModesAndLeaveTheSelection) {
    EXPECT_TRUE(click_row("AAA"));

    EXPECT_TRUE(click_button(lb.gap_toggle_rect));
    EXPECT_EQ(window.leaderboard_show_gaps, true);
    EXPECT_EQ(window.leaderboard_show_neighbor_gaps, false);

    EXPECT_TRUE(click_button(lb.neighbor_toggle_rect));
    EXPECT_EQ(window.leaderboard_show_gaps, false);
    EXPECT_EQ(window.leaderboard_show_neighbor_gaps, true);
    draw();
    EXPECT_EQ(canvas.shapes_of_color(toolkit::Color(50, 150, 50)).size(), 1u);  // one button on

    EXPECT_TRUE(click_button(lb.neighbor_toggle_rect));  // the active button turns its mode off
    EXPECT_EQ(window.leaderboard_show_neighbor_gaps, false);
    draw();
    EXPECT_TRUE(canvas.shapes_of_color(toolkit::Color(50, 150, 50)).empty());

    EXPECT_EQ(window.selected_drivers, Codes{"AAA"});
    EXPECT_EQ(window.selected_driver, "AAA");
}

TEST_F(LeaderboardClicks, PressOutsideOrOnAHiddenPanelIsNotConsumed) {
    draw();
    EXPECT_FALSE(lb.on_mouse_press(window, X - 1, row_top(0) - 5, toolkit::MouseButton::Left, 0));
    EXPECT_FALSE(lb.on_mouse_press(window, X + 10, row_top(3) - 1, toolkit::MouseButton::Left, 0));
    lb.visible = false;
    EXPECT_FALSE(lb.on_mouse_press(window, X + 10, row_top(0) - 5, toolkit::MouseButton::Left, 0));
    EXPECT_TRUE(window.selected_drivers.empty());
}

}  // namespace
}  // namespace tarvella
