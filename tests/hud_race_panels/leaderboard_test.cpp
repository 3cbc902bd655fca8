/*
 * Tests for the leaderboard panel, which draws onto a RecordingCanvas and answers mouse presses
 * through a TestWindow. Each test builds a window, calls show() with one frame of cars (positions
 * follow the order given), optionally sets selection or gap mode through commands, draws the
 * panel, and then checks the recorded draw calls by text, kind, colour, anchor or rectangle.
 * Presses go through window.press(), which applies the panel's answer to the window state, so
 * tests check the outcome in the selection and view state rather than in the panel. Parameterised
 * suites cover gap labels, the tyre-wear clip and the tyre block, and a final test checks row
 * layout at 1280 x 720.
 */
#include "panels/leaderboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "hud_fixtures.h"
#include "panels/rgb_color.h"
#include "windows/race_layout.h"

namespace tarvella {
namespace {

using hudtest::at;
using hudtest::car;
using hudtest::TestWindow;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
namespace colors = toolkit::colors;

// 1920 x 1080 window: panel at x 1672, title top y0 = 1040, first row top 1010.
constexpr double X = 1672;
// Y grows upward on this canvas: rows lie below the title, so their tops decrease, and a row
// rectangle has bottom = top - 25.
constexpr double Y0 = 1040;
// texts_at_x matches x exactly, so this must equal the anchor the panel uses for gap labels: the
// panel's right edge (240 px wide) minus the inset.
constexpr double GAP_X = X + 240 - LeaderboardComponent::GAP_RIGHT_INSET;

// Rows are 25 px tall, and the first starts 30 px below the title top, so rows 0, 1 and 2 have
// tops at 1010, 985 and 960.
double row_top(int i) {
    return Y0 - 30 - 25 * i;
}

// Gaps stand on the name's baseline (16 pt names, anchored at the row's top).
double gap_y(int i) {
    // The lookup in texts_at_x is by exact y, so this holds only while the panel anchors gaps with
    // the same 16 pt non-bold ascent.
    return row_top(i) - toolkit::font_metrics({16, false}).ascent;
}

// row_boxes is computed from the window's view, so the order here is the running order that show()
// gave.
std::vector<std::string> row_codes(const LeaderboardComponent& lb, const TestWindow& window) {
    std::vector<std::string> codes;
    for (const auto& r : lb.row_boxes(window))
        codes.push_back(r.code);
    return codes;
}

// Without show() the view has no drivers, so the 7 calls are the title, the two button letters,
// and a filled and an outlined circle for each of the two buttons.
TEST(Leaderboard, EmptyListDrawsTitleAndButtonsOnly) {
    TestWindow window;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    lb.draw(window, canvas);
    EXPECT_EQ(canvas.text_strings(), (std::vector<std::string>{"Leaderboard", "I", "L"}));
    EXPECT_EQ(canvas.of_kind(DrawCall::Kind::FilledCircle).size(), 2u);
    EXPECT_EQ(canvas.of_kind(DrawCall::Kind::OutlinedCircle).size(), 2u);
    EXPECT_EQ(canvas.calls().size(), 7u);
    EXPECT_TRUE(lb.row_boxes(window).empty());
}

// The title shares its line with the buttons: it ends clear of the "T" the
// window draws there, at any panel position, in the fonts the machine has.
TEST(Leaderboard, TitleEndsClearOfTheTowerButton) {
    // Left edge 0, the default X and 1040 check that clearance holds wherever the panel sits, with
    // the title measured by its drawn rectangle.
    TestWindow window;
    for (const double left : {X, 0.0, 1040.0}) {
        LeaderboardComponent lb(left);
        RecordingCanvas canvas(1920, 1080);
        lb.draw(window, canvas);
        const auto title = canvas.find_text("Leaderboard");
        ASSERT_TRUE(title);
        EXPECT_LE(title->rect.right,
                  lb.tower_button_box(window).left - LeaderboardComponent::TITLE_CLEARANCE)
            << "panel at " << left;
        EXPECT_GE(title->font.size, 14);
        EXPECT_TRUE(title->font.bold);
    }
}

// Rows follow the frame's running order as the record gives it, whatever the
// laps and distances say; a retired car reads "OUT".
TEST(Leaderboard, RowsInRunningOrderWithOutAndLapOneNote) {
    // Progress says AAA leads, but the check is that rows keep the given order. CCC is Out, so its
    // label gets "   OUT" appended.
    TestWindow window;
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    window.show({at(car("AAA", 2, 100), 11000), at(car("BBB", 2, 500), 10900),
                 at(car("CCC", 1, 900), 900, CarState::Out)});
    lb.draw(window, canvas);
    EXPECT_EQ(row_codes(lb, window), (std::vector<std::string>{"AAA", "BBB", "CCC"}));
    for (const auto& [i, label] : std::vector<std::pair<int, std::string>>{
             {0, "1. AAA"}, {1, "2. BBB"}, {2, "3. CCC   OUT"}}) {
        const auto text = canvas.find_text(label);
        ASSERT_TRUE(text) << label;
        EXPECT_EQ(text->anchor().y, row_top(i));
    }
    EXPECT_EQ(canvas.texts_containing("OUT").size(), 1u);
    // show() takes the frame lap from the first car (lap 2 here), so the lap-one note stays
    // hidden.
    EXPECT_FALSE(canvas.find_text("May be inaccurate during Lap 1"));

    // Without clearing, find_text would still see the first draw's texts.
    canvas.clear_calls();
    window.show({at(car("AAA", 1, 50), 50), at(car("BBB", 1, 10), 10)});
    lb.draw(window, canvas);
    const auto note = canvas.find_text("May be inaccurate during Lap 1");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->color, colors::YELLOW);
    // With two rows the list ends at 1040 - 30 - 50 = 960, and the note is anchored 20 px below
    // that, at 940.
    EXPECT_EQ(note->anchor().y, Y0 - 30 - 25.0 * 2 - 20);
}

struct GapCase {
    std::string name;
    GapMode mode;
    // Labels are indexed by row, 0 to 3. The test maps a missing label to "" before comparing.
    std::vector<std::string> labels;  // per row; "" = no label
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class LeaderboardGaps : public ::testing::TestWithParam<GapCase> {};

// AAA leads; BBB 100 m (1.8 s) back; CCC 300 m (5.4 s) back; DDD is out.
TEST_P(LeaderboardGaps, LabelsPerRow) {
    // Times in the labels assume 55.56 m/s, that is 1.8 s per 100 m: CCC is 300 m behind the
    // leader (5.4 s) but 200 m behind BBB (3.6 s) in interval mode.
    const GapCase& c = GetParam();
    TestWindow window;
    window.set_gap_mode(c.mode);
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    window.show({at(car("AAA", 2), 3000), at(car("BBB", 2), 2900), at(car("CCC", 2), 2700),
                 at(car("DDD", 1), 500, CarState::Out)});
    lb.draw(window, canvas);
    // Only texts at GAP_X are gathered, so names and tyre ages in the same rows are left out.
    const auto gaps = hudtest::texts_at_x(canvas, GAP_X);
    for (int i = 0; i < 4; ++i) {
        const auto it = gaps.find(gap_y(i));
        // The out car's row and every row in "modes_off" expect no label at all, not an empty
        // string.
        EXPECT_EQ(it == gaps.end() ? "" : it->second, c.labels[static_cast<std::size_t>(i)])
            << "row " << i;
    }
}

// The last argument names each instance after its case, for example
// Cases/LeaderboardGaps.leader_mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardGaps,
    ::testing::Values(GapCase{"modes_off", GapMode::None, {"", "", "", ""}},
                      GapCase{"leader_mode", GapMode::Leader, {"-", "+1.8s", "+5.4s", ""}},
                      GapCase{"interval_mode", GapMode::Interval, {"-", "+1.8s", "+3.6s", ""}}),
    [](const auto& info) { return info.param.name; });

TEST(Leaderboard, LeaderGapRoundsToOneDecimal) {
    TestWindow window;
    window.set_gap_mode(GapMode::Leader);
    LeaderboardComponent lb(X);
    RecordingCanvas canvas(1920, 1080);
    // 1.26 s at 55.56 m/s is 70.0056 m.
    window.show({at(car("AAA"), 1000), at(car("BBB"), 1000 - 70.0056f)});
    lb.draw(window, canvas);
    // 70.0056 m at 55.56 m/s is 1.26 s, which must read "+1.3s": one decimal, with the hundredths
    // rounded rather than dropped.
    EXPECT_EQ(hudtest::texts_at_x(canvas, GAP_X)[gap_y(1)], "+1.3s");
}

struct DrainCase {
    std::string name;
    bool adapter;
    std::optional<int> adapter_health;  // absent: the adapter returns nothing
    std::map<int, int> max_tyre_life;
    float tyre_life;
    // The icon is 20 px tall, so a bright height of 10 means half the tyre's life remains.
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
    window.test_data().max_tyre_life = c.max_tyre_life;
    // When the adapter is used, window.degradation_integrator takes ownership via reset(). The raw
    // pointer stays valid while the window lives and is read at the end. Otherwise the provider is
    // deleted and nulled, so the final check is skipped.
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
    // Textures are keyed by the compound value as text, so "1.0" matches d.tyre = 1.0f.
    lb.set_tyre_textures({{"1.0", tex}});
    DriverEntry d = car("AAA", 5);
    d.tyre = 1.0f;
    d.tyre_life = c.tyre_life;
    // A time of 0.04 lets the test confirm that the provider was asked about the shown frame.
    window.show({at(d, 100)}, 0.04);
    RecordingCanvas canvas(1920, 1080);
    lb.draw(window, canvas);

    const auto draws = canvas.textures_of(tex.get());
    ASSERT_GE(draws.size(), 1u);
    // The first draw is always the whole icon at the worn opacity. The bright copy, when there is
    // one, is drawn over it through a clip.
    EXPECT_NEAR(draws[0].opacity, LeaderboardComponent::WORN_ICON_OPACITY, 1e-9);
    // Icon centre (right - 30, row middle rounded down) = (1882, 997), 20 x 20.
    EXPECT_EQ(draws[0].rect, (toolkit::Rect{1872, 987, 1892, 1007}));
    const auto clips = canvas.of_kind(DrawCall::Kind::SetClip);
    if (c.bright_height) {
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].opacity, 1.0);
        ASSERT_EQ(clips.size(), 1u);
        // The clip starts at the icon's bottom (987) and rises by the bright height, so the bright
        // part shrinks downward as the tyre wears.
        EXPECT_EQ(clips[0].rect, (toolkit::Rect{1872, 987, 1892, 987 + *c.bright_height}));
        ASSERT_TRUE(draws[1].clip);
        EXPECT_EQ(*draws[1].clip, clips[0].rect);
        // A clip left active would cut every draw after the icon.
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

// Without a record and with no max life for the compound, 30 laps is full life. Age 15 gives 15/30
// of 20 px = 10, age 5 of 20 laps gives 15, and ages of 30 or more leave only the dim icon. When
// the adapter has a health value, that value decides (50 gives 10 px), even at age 29. When the
// adapter has no record for the driver, the icon is fully bright.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardDrain,
    ::testing::Values(
        DrainCase{"age_without_max_life_uses_30_laps", false, std::nullopt, {}, 15, 10},
        DrainCase{"age_30_laps_is_worn_out", false, std::nullopt, {}, 30, std::nullopt},
        DrainCase{"age_beyond_30_laps_is_worn_out", false, std::nullopt, {}, 41, std::nullopt},
        DrainCase{"new_tyre_is_fully_bright", false, std::nullopt, {}, 0, 20},
        DrainCase{"age_against_compound_max_life", false, std::nullopt, {{1, 20}}, 5, 15},
        DrainCase{"other_compound_max_life_ignored", false, std::nullopt, {{2, 20}}, 15, 10},
        DrainCase{"adapter_health_half", true, 50, {}, 29, 10},
        DrainCase{"adapter_health_zero_dim_only", true, 0, {}, 0, std::nullopt},
        DrainCase{"adapter_without_record_fully_bright", true, std::nullopt, {}, 29, 20}),
    [](const auto& info) { return info.param.name; });

struct TyreBlockCase {
    std::string name;
    float tyre;
    int drs;
    float tyre_life;
    // When block is false, none of the icon, the age text or the DRS dot may be drawn.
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
    lb.set_tyre_textures({{"1.0", std::make_shared<hudtest::FakeTexture>()},
                          {"-1.0", std::make_shared<hudtest::FakeTexture>()}});
    DriverEntry d = car("AAA", 5);
    d.tyre = c.tyre;
    d.drs = static_cast<std::uint8_t>(c.drs);
    d.tyre_life = c.tyre_life;
    window.show({at(d, 100)});
    RecordingCanvas canvas(1920, 1080);
    lb.draw(window, canvas);

    std::vector<DrawCall> dots;
    // Only radius-4 circles count as the DRS dot, which keeps the two gap-mode button circles out.
    for (const auto& call : canvas.of_kind(DrawCall::Kind::FilledCircle))
        if (call.radius == 4)
            dots.push_back(call);
    std::vector<DrawCall> ages;
    for (const auto& call : canvas.texts())
        if (call.font == toolkit::Font{11, true})
            ages.push_back(call);
    if (!c.block) {
        EXPECT_TRUE(canvas.textures().empty());
        EXPECT_TRUE(dots.empty());
        EXPECT_TRUE(ages.empty());
        return;
    }
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].color, c.dot);
    // The dot is 8 px left of the icon's left edge (1872). The age is 11 px right of its right
    // edge (1892), and both sit on the row middle, 997.
    EXPECT_EQ(dots[0].anchor(), (toolkit::Point{1864, 997}));  // left of the icon
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_EQ(ages[0].text, c.age);
    EXPECT_EQ(ages[0].anchor(), (toolkit::Point{1903, 997}));  // right of it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderboardTyreBlock,
    ::testing::Values(
        TyreBlockCase{"drs_available_gray", 1.0f, 8, 12.7f, true, colors::GRAY, "12"},
        TyreBlockCase{"drs_10_green", 1.0f, 10, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_12_green", 1.0f, 12, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_14_green", 1.0f, 14, 3, true, colors::GREEN, "3"},
        TyreBlockCase{"drs_11_is_not_open", 1.0f, 11, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"drs_13_is_not_open", 1.0f, 13, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"drs_off_gray", 1.0f, 0, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"unknown_compound_icon", -1.0f, 0, 3, true, colors::GRAY, "3"},
        TyreBlockCase{"tyre_life_not_a_number", 1.0f, 0, std::numeric_limits<float>::quiet_NaN(),
                      true, colors::GRAY, "0"},
        TyreBlockCase{"compound_change_has_no_icon", 1.5f, 10, 3, false, colors::GRAY, ""},
        TyreBlockCase{"compound_without_picture", 2.0f, 10, 3, false, colors::GRAY, ""}),
    [](const auto& info) { return info.param.name; });

class LeaderboardClicks : public ::testing::Test {
  protected:
    // Every test in this suite starts from the three-car frame AAA, BBB and CCC, with nothing
    // selected and gap mode at its default.
    void SetUp() override {
        window.show({at(car("AAA"), 300), at(car("BBB"), 200), at(car("CCC"), 100)});
    }
    void draw() {
        // Clearing first makes the canvas hold only this draw's calls.
        canvas.clear_calls();
        lb.draw(window, canvas);
    }
    // Draws, then clicks the middle of the row showing `code`.
    bool click_row(const std::string& code, int modifiers = toolkit::MOD_NONE) {
        draw();
        for (const auto& r : lb.row_boxes(window))
            if (r.code == code)
                return window.press(lb, (r.rect.left + r.rect.right) / 2,
                                    (r.rect.bottom + r.rect.top) / 2, modifiers);
        // A missing row fails the test but returns false, so the caller's expectation also fails.
        ADD_FAILURE() << "no row " << code;
        return false;
    }
    bool click_button(const toolkit::Rect& box) {
        draw();
        // Corner of the box: bounds are inclusive.
        return window.press(lb, box.right, box.top);
    }
    // The selection lives in the window state, not in the panel, so this reads what the commands
    // produced.
    const std::vector<std::string>& selected() const {
        return window.state().selection().drivers();
    }

    TestWindow window;
    LeaderboardComponent lb{X};
    RecordingCanvas canvas{1920, 1080};
};

using Codes = std::vector<std::string>;

// Rows and buttons answer where the view puts them, drawn or not.
TEST_F(LeaderboardClicks, HitBoxesComeFromTheViewNotFromTheLastDraw) {
    // No draw has happened yet. The interval button sits 30 px left of the leader button, and both
    // span Y0 - 25 to Y0 - 5.
    EXPECT_EQ(lb.leader_button_box(window), (toolkit::Rect{X + 220, Y0 - 25, X + 240, Y0 - 5}));
    EXPECT_EQ(lb.interval_button_box(window), (toolkit::Rect{X + 190, Y0 - 25, X + 210, Y0 - 5}));
    const auto rows = lb.row_boxes(window);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].code, "BBB");
    EXPECT_EQ(rows[1].rect, (toolkit::Rect{X, row_top(1) - 25, X + 240, row_top(1)}));
    EXPECT_TRUE(window.press(lb, X + 10, row_top(1) - 5));
    EXPECT_EQ(selected(), Codes{"BBB"});
    // X + 230, Y0 - 15 is the centre of the leader button box.
    EXPECT_TRUE(window.press(lb, X + 230, Y0 - 15));
    EXPECT_EQ(window.state().view().gap_mode, GapMode::Leader);
}

TEST_F(LeaderboardClicks, ClicksAskForTheSelection) {
    EXPECT_TRUE(click_row("BBB"));
    EXPECT_EQ(selected(), Codes{"BBB"});
    // A plain click on the only selected row clears the selection.
    EXPECT_TRUE(click_row("BBB"));
    EXPECT_TRUE(selected().empty());

    EXPECT_TRUE(click_row("CCC", toolkit::MOD_SHIFT));
    EXPECT_TRUE(click_row("AAA", toolkit::MOD_SHIFT));
    // Shift adds rows in click order, and last() is the most recent one. A plain click then
    // replaces the whole selection.
    EXPECT_EQ(selected(), (Codes{"CCC", "AAA"}));
    EXPECT_EQ(window.state().selection().last(), "AAA");
    EXPECT_TRUE(click_row("BBB"));
    EXPECT_EQ(selected(), Codes{"BBB"});
}

TEST_F(LeaderboardClicks, SelectedRowsAreHighlightedAndTheTyreAgeStaysReadable) {
    lb.set_tyre_textures({{"1.0", std::make_shared<hudtest::FakeTexture>()}});
    window.select({"BBB"});
    window.set_gap_mode(GapMode::Leader);
    draw();
    // Only the selected row gets a light-grey box, and its name and gap switch to black so they
    // stay readable on it.
    const auto highlights = canvas.shapes_of_color(colors::LIGHT_GRAY);
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].rect, (toolkit::Rect{X, row_top(1) - 25, X + 240, row_top(1)}));
    EXPECT_EQ(canvas.find_text("2. BBB")->color, colors::BLACK);
    EXPECT_EQ(canvas.find_text("1. AAA")->color, colors::WHITE);
    // The leader shows "-", so only BBB and CCC have "+" labels, and BBB's comes first.
    ASSERT_EQ(canvas.texts_containing("+").size(), 2u);
    EXPECT_EQ(canvas.texts_containing("+")[0].color, colors::BLACK);
    // The age turns dark on the light row, so that it stays readable.
    std::vector<toolkit::Color> age_colors;
    for (const auto& call : canvas.texts())
        if (call.font == toolkit::Font{11, true})
            age_colors.push_back(call.color);
    EXPECT_EQ(age_colors,
              (std::vector<toolkit::Color>{colors::WHITE, colors::BLACK, colors::WHITE}));
}

TEST_F(LeaderboardClicks, ButtonsAskForGapModesAndLeaveTheSelection) {
    EXPECT_TRUE(click_row("AAA"));
    EXPECT_TRUE(click_button(lb.leader_button_box(window)));
    EXPECT_EQ(window.state().view().gap_mode, GapMode::Leader);
    EXPECT_TRUE(click_button(lb.interval_button_box(window)));
    EXPECT_EQ(window.state().view().gap_mode, GapMode::Interval);
    draw();
    // The active mode's button is filled in this green, and only one button can be on at a time.
    EXPECT_EQ(canvas.shapes_of_color(toolkit::Color(50, 150, 50)).size(), 1u);  // one button on
    EXPECT_TRUE(
        click_button(lb.interval_button_box(window)));  // the active button turns its mode off
    EXPECT_EQ(window.state().view().gap_mode, GapMode::None);
    draw();
    EXPECT_TRUE(canvas.shapes_of_color(toolkit::Color(50, 150, 50)).empty());
    // Changing gap modes leaves the earlier row selection unchanged.
    EXPECT_EQ(selected(), Codes{"AAA"});
}

TEST_F(LeaderboardClicks, PressOutsideOrOnAHiddenPanelIsNotConsumed) {
    draw();
    // X - 1 is just left of the panel, and row_top(3) - 1 is just below the third and last row.
    // Neither press may be consumed.
    EXPECT_FALSE(window.press(lb, X - 1, row_top(0) - 5));
    EXPECT_FALSE(window.press(lb, X + 10, row_top(3) - 1));
    lb.set_visible(false);
    // A hidden panel ignores a press even inside a row, so the selection stays empty.
    EXPECT_FALSE(window.press(lb, X + 10, row_top(0) - 5));
    EXPECT_TRUE(selected().empty());
}

}  // namespace
}  // namespace tarvella

namespace tarvella {
namespace {

// The smallest window with a full field, every row at its widest: two-digit
// tyre ages, "+106.7s", "+2 LAPS", a retired car's "OUT". Within each row
// the name, gap, DRS dot, tyre icon and age keep apart and inside the row;
// the compound letter sits inside its icon.
TEST(Leaderboard, RowsStayApartAndInsideThemselvesAt1280x720) {
    // The lap length decides when a gap becomes whole laps: 16500 m at 8000 m per lap reads "+2
    // LAPS".
    TestWindow window{1280, 720};
    window.test_data().lap_length = 8000;
    window.set_gap_mode(GapMode::Leader);
    // The left edge is 1032, which puts the panel's 240 px right edge at 1272.
    LeaderboardComponent lb(1280 - 260 + 12);
    const auto tex = std::make_shared<hudtest::FakeTexture>();
    // A single texture serves all four compounds, so every car gets an icon and a compound letter.
    lb.set_tyre_textures({{"0.0", tex}, {"1.0", tex}, {"3.0", tex}, {"4.0", tex}});
    std::vector<DriverEntry> cars;
    for (int c = 0; c < 20; ++c) {
        DriverEntry d = car(std::string{'Q', static_cast<char>('A' + c), 'X'}, 3);
        // The compound cycles through 0, 1, 3 and 4. Ages run from 16 to 35, all two digits, and
        // DRS 12 gives every row a green dot.
        d.tyre = static_cast<float>(std::array{0, 1, 3, 4}[c % 4]);
        d.tyre_life = static_cast<float>(16 + c);
        d.drs = 12;
        // Car 1 is 5928 m back, which at 55.56 m/s is +106.7s. Car 2 is 16500 m back and reads in
        // laps, and the others are 100 m apart per place.
        const float behind = c == 1 ? 5928.0f : c == 2 ? 16500.0f : 100.0f * c;
        cars.push_back(at(d, 30000 - behind, c == 19 ? CarState::Out : CarState::Running));
    }
    window.show(cars);
    RecordingCanvas canvas(1280, 720);
    lb.draw(window, canvas);
    ASSERT_TRUE(canvas.has_text("2. QBX"));
    ASSERT_TRUE(canvas.has_text("+106.7s"));
    ASSERT_TRUE(canvas.has_text("+2 LAPS"));
    ASSERT_TRUE(canvas.has_text("20. QTX   OUT"));

    // The 1e-9 tolerance absorbs floating error where a rectangle lies exactly on the row's edge.
    const auto inside = [](const toolkit::Rect& inner, const toolkit::Rect& outer) {
        return inner.left >= outer.left - 1e-9 && inner.right <= outer.right + 1e-9 &&
               inner.bottom >= outer.bottom - 1e-9 && inner.top <= outer.top + 1e-9;
    };
    const std::vector<LeaderboardRowRect> rows = lb.row_boxes(window);
    ASSERT_EQ(rows.size(), 20u);
    for (const auto& [code, row] : rows) {
        SCOPED_TRACE(code);
        std::vector<std::pair<std::string, toolkit::Rect>> parts;  // kept apart
        std::vector<toolkit::Rect> letters, icons;
        for (const DrawCall& c : canvas.calls()) {
            const toolkit::Point a = c.anchor();
            const toolkit::Point mid{(c.rect.left + c.rect.right) / 2,
                                     (c.rect.bottom + c.rect.top) / 2};
            const toolkit::Point p = c.kind == DrawCall::Kind::Texture ? mid : a;
            // Row membership uses the anchor, or the centre for textures. The top is inclusive and
            // the bottom exclusive, so a call on a shared edge belongs to one row only.
            if (!(p.y <= row.top && p.y > row.bottom && p.x >= row.left && p.x <= row.right))
                continue;
            // Texts below 11 pt can only be the compound letter. Names, gaps and ages are 11 pt or
            // larger.
            if (c.kind == DrawCall::Kind::Text && c.font.size >= 11)
                parts.emplace_back(c.text, c.rect);
            else if (c.kind == DrawCall::Kind::Text)
                letters.push_back(c.rect);
            else if (c.kind == DrawCall::Kind::Texture)
                icons.push_back(c.rect);
            else if (c.kind == DrawCall::Kind::FilledCircle && c.radius == 4)
                parts.emplace_back("DRS dot", toolkit::Rect{a.x - 4, a.y - 4, a.x + 4, a.y + 4});
        }
        ASSERT_FALSE(icons.empty());
        ASSERT_EQ(letters.size(), 1u);
        parts.emplace_back("icon", icons.front());
        EXPECT_TRUE(inside(letters.front(), icons.front())) << "letter outside its icon";
        // Name, gap, age, dot and icon; a retired car has no gap.
        ASSERT_EQ(parts.size(), code == "QTX" ? 4u : 5u);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(inside(parts[i].second, row)) << parts[i].first << " leaves its row";
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(overlaps(parts[i].second, parts[j].second))
                    << parts[i].first << " and " << parts[j].first;
        }
    }
    // Letters keep their contrast on the hub, whatever the compound's colour.
    for (const DrawCall& c : canvas.texts()) {
        // Small texts are compound letters. Each must keep at least the minimum contrast against
        // the hub colour, whatever compound it labels.
        if (c.font.size < 11) {
            EXPECT_GE(contrast_ratio(c.color, toolkit::Color(45, 45, 50)),
                      LeaderboardComponent::MIN_TEXT_CONTRAST)
                << c.text;
        }
    }
    // A worn tyre keeps enough of its picture to read as its compound.
    EXPECT_GE(LeaderboardComponent::WORN_ICON_OPACITY, 0.4);
}

}  // namespace
}  // namespace tarvella
