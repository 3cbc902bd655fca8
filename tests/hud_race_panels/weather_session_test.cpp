/*
 * Tests the weather panel and the session banner by drawing them into a RecordingCanvas and
 * inspecting the recorded text, texture and shape calls. It also tests the compass-point formatter
 * used for the wind line. The WeatherPanel fixture owns a test window, a WeatherComponent at
 * offset (20, 170) and the canvas, and each test feeds the panel a snapshot through set_info
 * before drawing. The banner tests build a SessionInfoComponent, call set_info, draw, and find the
 * two text rows by their y anchor. Coordinates are y-up, so the tops of panels are derived as
 * window height minus an offset.
 */
#include <gtest/gtest.h>

#include "hud_fixtures.h"
#include "panels/session_info.h"
#include "panels/weather.h"

namespace tarvella {
namespace {

using hudtest::TestWindow;
using toolkit::DrawCall;
using toolkit::RecordingCanvas;
namespace colors = toolkit::colors;

// Each compass point covers 22.5 degrees centred on its heading, so the boundaries fall at odd
// multiples of 11.25. For example, 11.2 is still N while 11.25 becomes NNE, and 348.74 is NNW
// while 348.75 wraps to N. Angles outside 0..360 are wrapped first: -90 reads as W, -11.25 as
// 348.75 and so N, and 725 as 5 and so N.
TEST(WindDirection, CompassPoints) {
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {std::nullopt, "N/A"},
        {0, "N"},
        {11.2, "N"},
        {11.25, "NNE"},
        {22.5, "NNE"},
        {45, "NE"},
        {90, "E"},
        {200, "SSW"},
        {-90, "W"},
        {725, "N"},
        {348.74, "NNW"},
        {348.75, "N"},
        {359.9, "N"},
        {-11.25, "N"},
        {337.5, "NNW"},
    };
    // A std::optional cannot be streamed, so the message prints the degrees, or "absent" for the
    // empty case.
    for (const auto& [degrees, point] : cases)
        EXPECT_EQ(_format_wind_direction(degrees), point)
            << (degrees ? std::to_string(*degrees) : "absent");
}

class WeatherPanel : public ::testing::Test {
  protected:
    void draw() {
        // Clearing first keeps calls from an earlier draw in the same test out of the assertions.
        canvas.clear_calls();
        panel.draw(window, canvas);
    }
    // Line texts (everything but the title), top to bottom.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // The title is dropped by its text, so this relies on no data line reading exactly
        // "Weather".
        for (const auto& call : canvas.texts())
            if (call.text != "Weather")
                out.push_back(call.text);
        return out;
    }

    TestWindow window{1920, 1080};
    // The offsets count from the left edge and from the top of the window. The tests derive the
    // panel's top as 1080 - 170 = 910.
    WeatherComponent panel{20, 170};
    RecordingCanvas canvas{1920, 1080};
};

TEST_F(WeatherPanel, LinesFormatTheSnapshot) {
    WeatherSnapshot s;
    s.track_temp = 35.24f;
    s.air_temp = 24.0f;
    s.humidity = 45.6f;
    // 2.36 m/s times 3.6 is 8.496 km/h, shown to one decimal as 8.5. Humidity 45.6 is shown with
    // no decimals as 46, and the track temperature 35.24 as 35.2.
    s.wind_speed = 2.36f;  // m/s, as the timing data gives it
    s.wind_direction = 200;
    s.rain_state = "RAINING";
    panel.set_info(s);
    draw();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Track: 35.2°C", "Air: 24.0°C", "Humidity: 46%",
                                                 "Wind: 8.5 km/h SSW", "Rain: RAINING"}));
    // Panel top 1080 - 170 = 910; title at 900, lines from 874 down by 22.
    const auto title = canvas.find_text("Weather");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->anchor(), (toolkit::Point{32, 900}));
    EXPECT_EQ(title->font, (toolkit::Font{18, true}));
    EXPECT_EQ(title->color, colors::WHITE);
    const auto wind = canvas.find_text("Wind: 8.5 km/h SSW");
    // Wind is the fourth line, three 22-pixel steps below the first: 874 - 66 = 808. The lines are
    // indented to x = 58, while the title starts at x = 32.
    EXPECT_EQ(wind->anchor(), (toolkit::Point{58, 874 - 66}));
    EXPECT_EQ(wind->color, colors::LIGHT_GRAY);
    EXPECT_EQ(wind->anchor_y, toolkit::AnchorY::Top);
}

TEST_F(WeatherPanel, FrameWithoutWeatherInAWeatherSessionShowsNA) {
    // With has_weather set, a missing snapshot still draws every line. Wind speed and wind
    // direction each show N/A separately.
    window.has_weather = true;
    panel.set_info(std::nullopt);
    draw();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Track: N/A", "Air: N/A", "Humidity: N/A",
                                                 "Wind: N/A N/A", "Rain: N/A"}));
}

// Each missing number falls back to N/A on its own line, while the fields that are present are
// formatted as usual and the rain line reads DRY.
TEST_F(WeatherPanel, PartlyMissingValues) {
    WeatherSnapshot s;
    s.humidity = 45.6f;
    s.wind_direction = 90;
    panel.set_info(s);
    draw();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Track: N/A", "Air: N/A", "Humidity: 46%",
                                                 "Wind: N/A E", "Rain: DRY"}));
}

// Three ways of drawing nothing: no snapshot in a session without weather, a snapshot with every
// value empty, and a hidden panel even when the session has weather.
TEST_F(WeatherPanel, NothingWithoutWeatherOrWhileHidden) {
    panel.set_info(std::nullopt);
    draw();
    EXPECT_TRUE(canvas.calls().empty());

    panel.set_info(WeatherSnapshot{{}, {}, {}, {}, {}, ""});  // empty snapshot
    draw();
    EXPECT_TRUE(canvas.calls().empty());

    window.has_weather = true;
    panel.set_visible(false);
    draw();
    EXPECT_TRUE(canvas.calls().empty());
}

TEST_F(WeatherPanel, IconsBesideTheirLines) {
    const auto thermometer = std::make_shared<hudtest::FakeTexture>();
    const auto wind = std::make_shared<hudtest::FakeTexture>();
    // Only the thermometer and wind textures are supplied. The final count can therefore show that
    // the drop and rain pictures are not drawn.
    panel.set_icon_textures({{"thermometer", thermometer}, {"wind", wind}});
    panel.set_info(WeatherSnapshot{});
    draw();
    const auto thermo_draws = canvas.textures_of(thermometer.get());
    ASSERT_EQ(thermo_draws.size(), 2u);  // track and air
    // Centre (left + 24, y - 15) for line 0 at y = 874.
    EXPECT_EQ(thermo_draws[0].rect, (toolkit::Rect{36, 851, 52, 867}));
    EXPECT_EQ(thermo_draws[0].opacity, 1.0);
    const auto wind_draws = canvas.textures_of(wind.get());
    ASSERT_EQ(wind_draws.size(), 1u);
    // The wind line's y is 874 - 66 = 808, so the icon is centred on 793 and spans 785..801.
    EXPECT_EQ(wind_draws[0].rect, (toolkit::Rect{36, 785, 52, 801}));
    EXPECT_EQ(canvas.textures().size(), 3u);  // no drop or rain picture
}

// info holds the fields passed to set_info. line1 and line2 are the expected texts of the banner's
// two rows, empty when no text is found on that row.
struct BannerCase {
    std::string name;
    SessionBannerInfo info;
    std::string line1;
    std::string line2;
};
// Test names show the case name, not the bytes of the case.
void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.name;
}

// The instantiation below names each test after BannerCase::name, and PrintTo does the same in
// failure output.
class BannerLines : public ::testing::TestWithParam<BannerCase> {};

TEST_P(BannerLines, PartsPresentJoinedByBars) {
    const BannerCase& c = GetParam();
    TestWindow window{1920, 1080};
    SessionInfoComponent banner;
    banner.set_info(c.info.event_name, c.info.circuit_name, c.info.country, c.info.year,
                    c.info.round, c.info.date, c.info.total_laps);
    RecordingCanvas canvas(1920, 1080);
    banner.draw(window, canvas);
    const auto texts = canvas.texts();
    std::string line1, line2;
    for (const auto& t : texts) {
        // Rows are matched by their y anchor, 18 and 40 below the banner top at 1070. A row with
        // no text at that height leaves its string empty.
        if (t.anchor().y == 1070 - 18)
            line1 = t.text;
        if (t.anchor().y == 1070 - 40)
            line2 = t.text;
    }
    EXPECT_EQ(line1, c.line1);
    EXPECT_EQ(line2, c.line2);
    // The banner itself is drawn whatever is missing.
    EXPECT_EQ(canvas.shapes_of_color(toolkit::Color(20, 20, 20, 220)).size(), 1u);
}

// A missing part is dropped together with its bar and emoji. A round or lap count of 0 counts as
// missing just like nullopt. A missing year also drops the calendar emoji, so the second row
// starts with the date. The event name alone carries the flag emoji, which is why the Monza case
// has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BannerLines,
    ::testing::Values(
        BannerCase{
            "everything",
            {"British Grand Prix", "Silverstone", "United Kingdom", 2025, 12, "July 06, 2025", 52},
            "🏁 British Grand Prix | Silverstone | 🌍 United Kingdom",
            "📅 2025 Round 12 | July 06, 2025 | 52 Laps"},
        BannerCase{"year_without_round",
                   {"Test", "", "", 2024, std::nullopt, "", std::nullopt},
                   "🏁 Test",
                   "📅 2024"},
        BannerCase{
            "round_zero_counts_as_missing", {"", "Monza", "", 2024, 0, "", 0}, "Monza", "📅 2024"},
        BannerCase{"no_year_starts_with_the_date",
                   {"", "", "Italy", std::nullopt, 16, "September 01, 2024", 53},
                   "🌍 Italy",
                   "September 01, 2024 | 53 Laps"},
        BannerCase{"all_empty", {}, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(SessionBanner, LineStyles) {
    TestWindow window{1920, 1080};
    SessionInfoComponent banner;
    // With no date and no laps, the second row is just the year and the round. Row one centres on
    // x = 1920 / 2 = 960, at 1070 - 18 = 1052.
    banner.set_info("Event", "", "", 2025, 3, "", std::nullopt);
    RecordingCanvas canvas(1920, 1080);
    banner.draw(window, canvas);
    const auto line1 = canvas.find_text("🏁 Event");
    const auto line2 = canvas.find_text("📅 2025 Round 3");
    ASSERT_TRUE(line1 && line2);
    EXPECT_EQ(line1->anchor(), (toolkit::Point{960, 1052}));
    EXPECT_EQ(line1->font, (toolkit::Font{16, true}));
    EXPECT_EQ(line1->color, colors::WHITE);
    EXPECT_EQ(line2->font, (toolkit::Font{13, false}));
    EXPECT_EQ(line2->color, colors::LIGHT_GRAY);
    EXPECT_EQ(line1->anchor_x, toolkit::AnchorX::Center);
}

TEST(SessionBanner, WidthFollowsTheWindow) {
    // The banner is 900 wide and centred when the window has room: (1920 - 900) / 2 = 510.
    // Otherwise it spans the window less 20 on each side. In every case it is 60 tall, from 1010
    // to 1070.
    const std::vector<std::pair<int, toolkit::Rect>> cases = {
        {1920, {510, 1010, 1410, 1070}},  // 900 wide
        {940, {20, 1010, 920, 1070}},     // exactly 900
        {800, {20, 1010, 780, 1070}},     // width - 40
    };
    for (const auto& [width, rect] : cases) {
        TestWindow window{width, 1080};
        SessionInfoComponent banner;
        banner.set_info("E");
        RecordingCanvas canvas(width, 1080);
        banner.draw(window, canvas);
        const auto fill = canvas.shapes_of_color(toolkit::Color(20, 20, 20, 220));
        // The fill and the 2-pixel gray outline must share one rectangle.
        const auto outline = canvas.of_kind(DrawCall::Kind::OutlinedRect);
        ASSERT_EQ(fill.size(), 1u) << width;
        EXPECT_EQ(fill[0].rect, rect) << width;
        ASSERT_EQ(outline.size(), 1u);
        EXPECT_EQ(outline[0].rect, rect);
        EXPECT_EQ(outline[0].color, colors::GRAY);
        EXPECT_EQ(outline[0].line_width, 2);
    }
}

// A banner narrower than its lines (a small window beside a live badge) keeps
// them inside its outline, a little smaller; a wide one keeps their sizes.
TEST(SessionBanner, LinesStayInsideANarrowBanner) {
    // At 900 wide the lines fit at their usual sizes, while at 400 they must shrink to stay
    // inside. place sets the banner's rectangle explicitly instead of deriving it from the window.
    for (const double width : {900.0, 400.0}) {
        SCOPED_TRACE(width);
        TestWindow window{1280, 720};
        SessionInfoComponent banner;
        banner.set_info("Miami Grand Prix", "Miami", "United States", 2025, 6, "", 18);
        banner.place({500, 650, 500 + width, 710});
        RecordingCanvas canvas(1280, 720);
        banner.draw(window, canvas);
        const auto texts = canvas.of_kind(DrawCall::Kind::Text);
        ASSERT_EQ(texts.size(), 2u);
        for (const DrawCall& text : texts) {
            // Each text's drawn rectangle must keep TEXT_INSET clear of both side edges of the
            // banner.
            EXPECT_GE(text.rect.left, 500 + SessionInfoComponent::TEXT_INSET) << text.text;
            EXPECT_LE(text.rect.right, 500 + width - SessionInfoComponent::TEXT_INSET) << text.text;
        }
        // Font sizes are checked only for the wide banner, since the narrow one is allowed to
        // shrink them.
        if (width == 900.0) {
            EXPECT_EQ(texts[0].font, (toolkit::Font{16, true}));
            EXPECT_EQ(texts[1].font, (toolkit::Font{13, false}));
        }
    }
}

TEST(SessionBanner, NothingBeforeSetInfoOrWhileHidden) {
    TestWindow window{1920, 1080};
    SessionInfoComponent banner;
    RecordingCanvas canvas(1920, 1080);
    banner.draw(window, canvas);
    EXPECT_TRUE(canvas.calls().empty());
    banner.set_info("E");
    // toggle_visibility returns the new state: false after hiding a banner that was shown. A
    // hidden banner then draws nothing, not even its background.
    EXPECT_FALSE(banner.toggle_visibility());
    banner.draw(window, canvas);
    EXPECT_TRUE(canvas.calls().empty());
}

}  // namespace
}  // namespace tarvella
