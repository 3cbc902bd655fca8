/*
 * Checks the boxes DriverInfoComponent draws for selected drivers, by drawing from a hudtest
 * TestWindow onto a RecordingCanvas and reading back the shapes and texts. The fixture shows one
 * frame of four cars with nothing selected. Each test changes the cars, the selection, the weather
 * flag or the health adapter, shows the frame again and draws. Boxes are found by their background
 * colour and lines by their text. Positions are checked as offsets from the box top, which is 880
 * for a single box without weather.
 */
#include "panels/driver_info.h"

#include <gtest/gtest.h>

#include "hud_fixtures.h"
#include "panels/race_panel_view.h"
#include "panels/rgb_color.h"

namespace tarvella {
namespace {

using hudtest::at;
using hudtest::car;
using hudtest::TestWindow;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
namespace colors = toolkit::colors;

// Black at alpha 200 is the colour box_tops uses to pick out the driver boxes among the other
// shapes.
const toolkit::Color BOX_BACKGROUND(0, 0, 0, 200);

// Tops of the drawn boxes, in drawing order.
std::vector<double> box_tops(const RecordingCanvas& canvas) {
    std::vector<double> tops;
    for (const auto& call : canvas.shapes_of_color(BOX_BACKGROUND))
        tops.push_back(call.rect.top);
    return tops;
}

class DriverInfo : public ::testing::Test {
  protected:
    // Every test starts with the four-car frame shown and nothing selected.
    void SetUp() override { show(); }
    // AAA leads BBB by 100 m, BBB leads CCC by 50 m; DDD is out.
    void show() {
        window.show({at(a, 2000), at(car("BBB"), 1900), at(car("CCC"), 1850),
                     at(car("DDD"), 300, CarState::Out)});
    }
    void draw() {
        canvas.clear_calls();
        panel.draw(window, canvas);
    }
    void select(std::vector<std::string> codes) { window.select(std::move(codes)); }
    // Kept as a member so tests can change AAA's fields, then call show() to rebuild the frame
    // with them.
    DriverEntry a = car("AAA");

    TestWindow window{1920, 1080};
    // The box's left edge is 20 and it is 300 wide, so boxes span x 20 to 320; the lines start at
    // x 35.
    DriverInfoComponent panel{20, 300};
    RecordingCanvas canvas{1920, 1080};
};

TEST_F(DriverInfo, NothingSelectedDrawsNothing) {
    draw();
    // With no selection the panel issues no draw calls at all, not even an empty box.
    EXPECT_TRUE(canvas.calls().empty());
}

TEST_F(DriverInfo, SelectedDriverGetsABox) {
    select({"BBB"});
    draw();
    EXPECT_TRUE(canvas.has_text("Driver: BBB"));
    EXPECT_EQ(box_tops(canvas), std::vector<double>{880});  // no weather: height - 200
}

TEST_F(DriverInfo, BoxesStackUnderTheWeatherPanelWhileTheyFit) {
    window.has_weather = true;
    select({"CCC", "AAA", "BBB", "DDD"});
    draw();
    // 30 px below the weather panel (bottom 780): 750, 530 and 310 fit; a
    // fourth box would end at -120, below min_top 70.
    EXPECT_EQ(box_tops(canvas), (std::vector<double>{750, 530, 310}));
    EXPECT_TRUE(canvas.has_text("Driver: CCC"));
    EXPECT_TRUE(canvas.has_text("Driver: BBB"));
    EXPECT_FALSE(canvas.texts_containing("DDD").size());
    // Label x 30 is 10 px in from the box edge; y 735 is 15 px below the first box's top at 750.
    EXPECT_EQ(canvas.find_text("Driver: CCC")->anchor(), (toolkit::Point{30, 735}));
}

TEST_F(DriverInfo, LongLinesAreShortenedToFitTheBox) {
    DriverInfoComponent narrow{20, 240};
    a.progress = 2000;
    window.show({at(a, 90000), at(car("BBB"), 2000)});  // a lapped car: a long gap
    select({"BBB"});
    canvas.clear_calls();
    narrow.draw(window, canvas);
    const auto ahead = canvas.texts_containing("Ahead");
    ASSERT_EQ(ahead.size(), 1u);
    // Text right edge inside the box (right 260, 8 px margin).
    EXPECT_LE(35 + canvas.text_width(ahead[0].text, {11, false}), 252) << ahead[0].text;
    // Only the tail is shortened: the line keeps its full "Ahead (AAA): +" prefix.
    EXPECT_EQ(ahead[0].text.rfind("Ahead (AAA): +", 0), 0u) << ahead[0].text;
}

TEST_F(DriverInfo, DriverMissingFromTheFrameLeavesNoHole) {
    window.has_weather = true;
    select({"ZZZ", "BBB", "AAA"});
    draw();
    // ZZZ is not in the frame, so BBB and AAA take the first two slots, at 750 and 530.
    EXPECT_EQ(box_tops(canvas), (std::vector<double>{750, 530}));
    EXPECT_EQ(canvas.find_text("Driver: BBB")->anchor().y, 735);
    EXPECT_EQ(canvas.find_text("Driver: AAA")->anchor().y, 515);
}

// A retired car has no live values: its box says when it stopped (and why,
// when the window knows), nothing else.
TEST_F(DriverInfo, RetiredDriverSaysOutInItsHeader) {
    select({"DDD"});
    draw();
    EXPECT_TRUE(canvas.has_text("Driver: DDD  OUT"));
    // DDD stopped during lap 1 in this frame; none of the live lines or pedal labels appear for
    // it.
    EXPECT_TRUE(canvas.has_text("Retired on lap 1"));
    for (const char* live : {"Speed", "Gear", "DRS", "Ahead", "Behind", "THR", "BRK"})
        EXPECT_TRUE(canvas.texts_containing(live).empty()) << live;

    const std::map<std::string, std::string, std::less<>> reasons = {{"DDD", "Hydraulics"}};
    // The window's view is copied so one draw can be given the reasons map without changing the
    // window.
    RacePanelView with_reasons = window;
    with_reasons.retirement_reasons = &reasons;
    canvas.clear_calls();
    panel.draw(with_reasons, canvas);
    EXPECT_TRUE(canvas.has_text("Hydraulics"));
}

// Header text black or white, whichever reads on the team's colour.
TEST_F(DriverInfo, HeaderTextReadsOnEveryTeamColour) {
    select({"AAA"});
    for (const Rgb colour : {Rgb{120, 0, 0}, Rgb{230, 0, 0}, Rgb{255, 255, 255}, Rgb{0, 0, 120},
                             Rgb{0, 210, 190}, Rgb{255, 135, 0}, Rgb{100, 100, 100}}) {
        window.test_data().driver_colors = {{"AAA", colour}};
        show();
        draw();
        const auto header = canvas.find_text("Driver: AAA");
        ASSERT_TRUE(header);
        // 4.5 is the WCAG AA contrast ratio for normal text; every colour, from dark red to white,
        // must get a header colour that reaches it.
        EXPECT_GE(contrast_ratio(header->color, to_color(colour)), 4.5)
            << colour.r << "," << colour.g << "," << colour.b;
    }
}

// The tyre model's line fits the box whole: long compound names give way
// to their short forms before anything is cut.
TEST_F(DriverInfo, TyreLineFitsWithoutBeingCut) {
    TyreHealthRecord record;
    record.compound = "INTERMEDIATE";
    record.laps_on_tyre = 4;
    record.health = 97;
    record.expected_delta = 0.1;
    record.uncertainty = 0.33;
    // 260 - 8 - 35 = 217 px: the box's right edge, minus its margin, minus the lines' left x.
    const double width = 260 - 8 - 35;  // the 240 px box's line
    const std::string line = DriverInfoComponent::tyre_line(canvas, record, {10, false}, width);
    EXPECT_EQ(line.find("..."), std::string::npos) << line;
    EXPECT_LE(canvas.text_width(line, {10, false}), width) << line;
    // INTERMEDIATE gives way to INTER, and the laps and health stay whole.
    EXPECT_TRUE(line.starts_with("INTER (L4): 97%")) << line;
    record.compound = "SOFT";
    // A short compound needs no shortening, so the line is exactly the full degradation text.
    EXPECT_EQ(DriverInfoComponent::tyre_line(canvas, record, {10, false}, width),
              format_degradation_text(record));
}

struct NeighborCase {
    std::string code;
    std::string ahead;
    std::string behind;
};

TEST_F(DriverInfo, AheadAndBehindLinesFromTheRunningOrder) {
    // The gaps are 1.80 s for 100 m and 0.90 s for 50 m; gaps to the car ahead are positive and
    // gaps to the car behind are negative.
    const std::vector<NeighborCase> cases = {
        {"AAA", "Ahead: N/A", "Behind (BBB): -1.80s (100.0m)"},
        {"BBB", "Ahead (AAA): +1.80s (100.0m)", "Behind (CCC): -0.90s (50.0m)"},
        {"CCC", "Ahead (BBB): +0.90s (50.0m)", "Behind: N/A"},  // DDD behind is out
    };
    for (const auto& c : cases) {
        select({c.code});
        draw();
        const auto ahead = canvas.find_text(c.ahead);
        const auto behind = canvas.find_text(c.behind);
        ASSERT_TRUE(ahead) << c.code << ": " << canvas.texts_containing("Ahead")[0].text;
        ASSERT_TRUE(behind) << c.code;
        EXPECT_EQ(ahead->anchor(), (toolkit::Point{35, 880 - 130})) << c.code;
        EXPECT_EQ(behind->anchor(), (toolkit::Point{35, 880 - 152})) << c.code;
        EXPECT_EQ(ahead->font, (toolkit::Font{11, false}));
        EXPECT_EQ(ahead->color, colors::LIGHT_GRAY);
    }
}

TEST_F(DriverInfo, DrsStates) {
    // Only 8 reads AVAIL, and only 10, 12 and 14 read ON; 0, 9, 11 and 13 all read OFF.
    const std::vector<std::pair<int, std::pair<std::string, toolkit::Color>>> cases = {
        {0, {"DRS: OFF", colors::GRAY}},  {8, {"DRS: AVAIL", colors::YELLOW}},
        {9, {"DRS: OFF", colors::GRAY}},  {10, {"DRS: ON", colors::GREEN}},
        {11, {"DRS: OFF", colors::GRAY}}, {12, {"DRS: ON", colors::GREEN}},
        {13, {"DRS: OFF", colors::GRAY}}, {14, {"DRS: ON", colors::GREEN}},
    };
    select({"AAA"});
    for (const auto& [drs, expected] : cases) {
        // show() is needed after each change to put the new DRS value into the frame.
        a.drs = static_cast<std::uint8_t>(drs);
        show();
        draw();
        const auto text = canvas.find_text(expected.first);
        ASSERT_TRUE(text) << drs;
        EXPECT_EQ(text->color, expected.second) << drs;
        EXPECT_TRUE(text->font.bold);
    }
}

TEST_F(DriverInfo, SpeedAndGearLines) {
    a.speed = 287.6f;
    a.gear = 7;
    show();
    select({"AAA"});
    draw();
    // 287.6 km/h is rounded to 288, not cut to 287.
    EXPECT_TRUE(canvas.has_text("Speed: 288 km/h"));
    EXPECT_TRUE(canvas.has_text("Gear: 7"));
}

struct PedalCase {
    float throttle;
    float brake;
    double throttle_fill;  // pixels; 0 = no fill drawn
    double brake_fill;
};

TEST_F(DriverInfo, ThrottleAndBrakeBarsReadBrakeAsFractionOrPercent) {
    const std::vector<PedalCase> cases = {
        {100, 1.0f, 64, 64}, {50, 100, 32, 64}, {0, 0.5f, 0, 32},
        {25, 50, 16, 32},    {150, 0, 64, 0},  // throttle clamped, no brake fill
    };
    select({"AAA"});
    // Box 20..320 wide, top 880; bars from 880 - 38 - 64 = 778 up, 64 high.
    for (const auto& c : cases) {
        a.throttle = c.throttle;
        a.brake = c.brake;
        show();
        draw();
        const auto green = canvas.shapes_of_color(colors::GREEN);
        const auto red = canvas.shapes_of_color(colors::RED);
        ASSERT_EQ(green.size(), c.throttle_fill > 0 ? 1u : 0u) << c.throttle;
        ASSERT_EQ(red.size(), c.brake_fill > 0 ? 1u : 0u) << c.brake;
        if (!green.empty()) {
            // Rect is left, bottom, right, top: each fill grows up from y 778 by its height, in a
            // 20 px bar centred on its label's x.
            EXPECT_EQ(green[0].rect, (toolkit::Rect{245, 778, 265, 778 + c.throttle_fill}))
                << c.throttle;
        }
        if (!red.empty()) {
            EXPECT_EQ(red[0].rect, (toolkit::Rect{275, 778, 295, 778 + c.brake_fill})) << c.brake;
        }
        // The labels sit 12 px below the bars' bottom edge at 778.
        EXPECT_EQ(canvas.find_text("THR")->anchor(), (toolkit::Point{255, 766}));
        EXPECT_EQ(canvas.find_text("BRK")->anchor(), (toolkit::Point{285, 766}));
    }
}

TEST_F(DriverInfo, HealthBarAndSummaryFromTheAdapter) {
    auto provider = std::make_unique<hudtest::FakeHealthProvider>();
    provider->health["AAA"] = 85;
    window.degradation_integrator = std::move(provider);
    show();
    select({"AAA", "BBB"});  // BBB: the adapter has no record
    draw();

    // The expected bar comes from the same helper, with health 85, width 180 and height 14, so the
    // test follows its fill width and colour.
    const HealthBar bar = format_tyre_health_bar(85, 180, 14);
    const auto backs = canvas.shapes_of_color(toolkit::Color(50, 50, 50));
    // There is only one backing, because the adapter has no record for BBB and BBB gets no bar.
    ASSERT_EQ(backs.size(), 1u);
    EXPECT_EQ(backs[0].rect, (toolkit::Rect{35, 880 - 187, 215, 880 - 173}));
    const auto fills =
        canvas.shapes_of_color(toolkit::Color(bar.color.r, bar.color.g, bar.color.b));
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back().rect, (toolkit::Rect{35, 880 - 187, 35 + bar.fill_width, 880 - 173}));

    // A separate provider with the same health builds the expected summary, so the test matches
    // whatever format_degradation_text produces.
    hudtest::FakeHealthProvider reference;
    reference.health["AAA"] = 85;
    const auto summary =
        canvas.find_text(format_degradation_text(*reference.get_health_for_frame("AAA", Frame{})));
    ASSERT_TRUE(summary);
    // The summary sits 198 px below the box top, under the bar, which spans 173 to 187 px below
    // it.
    EXPECT_EQ(summary->anchor(), (toolkit::Point{35, 880 - 198}));
    EXPECT_EQ(summary->font, (toolkit::Font{10, false}));
}

// The window reports the error (once); drawing says nothing.
TEST_F(DriverInfo, HealthErrorCostsOnlyTheBarAndDrawingPrintsNothing) {
    auto provider = std::make_unique<hudtest::FakeHealthProvider>();
    provider->error = "no such column 'Stint'";
    window.degradation_integrator = std::move(provider);
    show();
    select({"AAA"});
    ::testing::internal::CaptureStdout();
    draw();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Captured stdout must be empty: the health error produces no output while drawing.
    EXPECT_EQ(out, "");
    // Without health data only the bar and its backing are lost; the pedal labels still draw.
    EXPECT_TRUE(canvas.shapes_of_color(toolkit::Color(50, 50, 50)).empty());
    EXPECT_TRUE(canvas.has_text("THR"));
    EXPECT_TRUE(canvas.has_text("BRK"));
}

}  // namespace
}  // namespace tarvella
