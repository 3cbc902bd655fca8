// The timing tower in the race window at 1280x720 to 3840x2160 and at two
// device pixels per window pixel: its place leaves every other part of the
// HUD alone, each element stays inside its own row, texts are at least 11 px
// tall and fit their columns, and nothing drawn overlaps.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "panels/timing_tower.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"
#include "toolkit/text.h"
#include "windows/race_layout.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

using toolkit::DrawCall;
using toolkit::Rect;

// One screen size to test; the name labels each size's failures through SCOPED_TRACE.
struct Size {
    const char* name;
    int width;
    int height;
};
// Four 16:9 sizes, for which the HudScale rows below expect hud_scale 1.0, 1.5, 2.0 and 3.0 in
// turn.
const Size kSizes[] = {{"1280x720", 1280, 720},
                       {"1920x1080", 1920, 1080},
                       {"2560x1440", 2560, 1440},
                       {"3840x2160", 3840, 2160}};
// One tower row per car: widest_race builds this many drivers, and the row loops and the row-count
// arguments to tower.bottom use the same number.
constexpr int kCars = 20;
constexpr double kRadius = 5000;  // world units

// 400 samples 0.2 s apart, so session time runs from 0 to 79.8 s, placed on a circle of radius
// kRadius; for example i = 100 gives angle pi/2 and the point (0, 5000). The loop stops at i =
// 399, one step short of the starting point.
timing::Telemetry circle_lap() {
    timing::Telemetry lap;
    for (int i = 0; i < 400; ++i) {
        const double a = 2 * std::numbers::pi * i / 400;
        lap.SessionTime.push_back(i * 0.2);
        lap.X.push_back(kRadius * std::cos(a));
        lap.Y.push_back(kRadius * std::sin(a));
    }
    return lap;
}

// The code is 'W', one letter, then 'W': c = 0 gives "WAW" and c = 19 gives "WTW". The
// three-character shape starting with 'W' lets the HUD test below tell car labels on the map apart
// from other texts.
std::string code_of(int c) {
    return {'W', static_cast<char>('A' + c), 'W'};
}

// Twenty cars with the widest texts each column can hold: slow laps and
// sectors, long gaps, nine mini-sectors per sector, old tyres.
RaceRecord widest_race() {
    RaceRecord record;
    record.lap_length = 5000;
    record.total_laps = 57;
    // Two frames, DT apart, starting at t = 300 s, all on lap 3, each holding the full field of
    // cars.
    for (int i = 0; i < 2; ++i) {
        Frame f;
        f.t = 300 + i * DT;
        f.lap = 3;
        for (int c = 0; c < kCars; ++c) {
            DriverEntry e;
            e.code = DriverCode(code_of(c));
            // Cars sit 12 degrees apart on the circle, starting at 90 degrees. Car 0 is at (0,
            // 5000), and car 19 is at 90 - 228 = -138 degrees.
            const double a = (90 - c * 12) * std::numbers::pi / 180;
            e.x = static_cast<float>(kRadius * std::cos(a));
            e.y = static_cast<float>(kRadius * std::sin(a));
            e.lap = 3;
            // Progress falls by 40 per car, so car 0 has 12000 and car 19 has 11240, which agrees
            // with position c + 1.
            e.progress = static_cast<float>(12000 - 40 * c);
            e.position = static_cast<std::uint8_t>(c + 1);
            e.tyre = 4;
            // A tyre life of 99 gives the two-digit "99" that the widest tyre_age text expects.
            e.tyre_life = 99;
            f.drivers.push_back(e);
        }
        record.frames.push_back(std::move(f));
    }
    // lapped holds only a lap count and far holds only a time. The drawn tower is expected to show
    // them as "+2 LAPS" and "+99.999".
    FeedGap lapped, far;
    lapped.Laps = 2;
    far.Value = 99.999;
    for (int c = 0; c < kCars; ++c) {
        TowerDriver d;
        d.code = code_of(c);
        // Car 0 starts 20th and runs 1st, and car 19 starts 1st and runs 20th. The gained column
        // therefore spans 19 places in both directions, matching the "+19" and "-19" widest texts.
        d.start_position = kCars - c;  // the last car went +19 places
        for (int lap = 1; lap <= 2; ++lap) {
            TowerLap l;
            l.lap = lap;
            // Lap 1 starts at 0 and lap 2 at 119.997 s. A lap time of 119.997 is expected to be
            // drawn as "1:59.997", and the 59.999 sectors give the widest sector text.
            l.start = (lap - 1) * 119.997;
            l.lap_time = 119.997;
            l.sectors = {59.999, 29.999, 29.999};
            l.sector_marks = {TimingMark::OverallBest, TimingMark::PersonalBest,
                              TimingMark::Slower};
            for (auto& minis : l.minis)
                minis.assign(9, TimingMark::PersonalBest);
            // The car pits in at 110 s on lap 1 and comes out at 121 s on lap 2, so both pit
            // states appear in the record.
            l.pit_out = lap == 2 ? std::optional<double>(121.0) : std::nullopt;
            l.pit_in = lap == 1 ? std::optional<double>(110.0) : std::nullopt;
            d.laps.push_back(l);
        }
        d.gaps = {{0, far, lapped}};
        record.tower.drivers.push_back(std::move(d));
    }
    record.tower.mark_spacing = 50;
    return record;
}

// Builds a tower-mode window from the widest race and the circle lap, with no timing session. It
// is returned on the heap because OffscreenHost is given the window by reference, and the window
// must outlive the host.
std::unique_ptr<TarvellaWindow> tower_window() {
    RaceWindowOptions options;
    options.title = "Test Grand Prix - Race";
    options.leaderboard_mode = LeaderboardMode::Tower;
    return std::make_unique<TarvellaWindow>(
        std::make_unique<RaceReplay>(widest_race(), circle_lap(), 0.0,
                                     std::shared_ptr<const timing::Session>{}),
        options);
}

TEST(HudScale, FollowsTheWindowUnlessSet) {
    struct Row {
        double width, height;
        std::optional<double> setting;
        double scale;
    };
    // 3840x1080 gives 1.5, the smaller of its width ratio (3.0) and height ratio (1.5). 800x600
    // would fall below 1 and is held at 1. A setting replaces the window-based value, but 9.0 is
    // cut to 3.0.
    for (const Row& r : std::vector<Row>{{1280, 720, {}, 1.0},
                                         {1920, 1080, {}, 1.5},
                                         {2560, 1440, {}, 2.0},
                                         {3840, 2160, {}, 3.0},
                                         {3840, 1080, {}, 1.5},  // the smaller ratio
                                         {800, 600, {}, 1.0},    // never below 1
                                         {1920, 1080, 1.0, 1.0},
                                         {1280, 720, 2.5, 2.5},
                                         {1280, 720, 9.0, 3.0}})
        EXPECT_EQ(hud_scale(r.width, r.height, r.setting), r.scale) << r.width << "x" << r.height;
}

TEST(HudScale, RestOfTheHudFromNineteenTwentyUpWithinTheRoomItHas) {
    struct Row {
        double width, height;
        std::optional<double> setting;
        double scale;
    };
    // In these rows, an unset value equals the hud_scale figure divided by 1.5 and is never below
    // 1: 2560x1440 gives 2.0 / 1.5 = 4/3. A setting is held to that room, so 3.0 gives 1.0 at
    // 1280x720 and 1.5 at 1920x1080. EXPECT_DOUBLE_EQ is used because 4/3 is not exact.
    for (const Row& r : std::vector<Row>{{1280, 720, {}, 1.0},
                                         {1920, 1080, {}, 1.0},
                                         {2560, 1440, {}, 4.0 / 3},
                                         {3840, 2160, {}, 2.0},
                                         {3840, 1080, {}, 1.0},
                                         {1280, 720, 3.0, 1.0},  // no room for more
                                         {1920, 1080, 3.0, 1.5},
                                         {3840, 2160, 1.0, 1.0}})
        EXPECT_DOUBLE_EQ(panel_scale(r.width, r.height, r.setting), r.scale)
            << r.width << "x" << r.height;
}

// The whole window at every size and at two device pixels per window pixel,
// with the tower and with the standard leaderboard: the HUD grows with the
// window, its parts stay apart and inside it, and no text of the rest of the
// HUD reaches into the leaderboard's column.
TEST(HudLayout, ScaledHudKeepsItsPartsApartAtEverySize) {
    // 4 sizes by 2 device pixel ratios by 2 leaderboard modes gives 16 whole windows, each built
    // fresh so no state carries over.
    for (const Size& size : kSizes) {
        for (const double ratio : {1.0, 2.0}) {
            for (const LeaderboardMode mode : {LeaderboardMode::Tower, LeaderboardMode::Standard}) {
                SCOPED_TRACE(std::string(size.name) + " ratio " + std::to_string(ratio) +
                             (mode == LeaderboardMode::Tower ? " tower" : " standard"));
                RaceWindowOptions options;
                options.title = "Test Grand Prix - Race";
                options.leaderboard_mode = mode;
                options.session_info = SessionInfo{
                    "Test Grand Prix", "Test Park", "Testland", 2025, 12, "July 06, 2025"};
                TarvellaWindow window(
                    std::make_unique<RaceReplay>(widest_race(), circle_lap(), 0.0,
                                                 std::shared_ptr<const timing::Session>{}),
                    options);
                toolkit::OffscreenHost::Options host_options{size.width, size.height, true};
                // At ratio 2 the host draws at twice the density, but the layout rectangles
                // checked below stay in window pixels and are bounded by size.width and
                // size.height.
                host_options.device_pixel_ratio = ratio;
                toolkit::OffscreenHost host(window, host_options);
                // Selecting the leading car ("WAW") puts the "Driver: WAW" text on screen, which
                // is checked further down.
                window.apply(command::ClickDriver{code_of(0), false});
                // panel_scale with no setting must equal the window's own value, so the window
                // uses the default scale.
                const double s = panel_scale(size.width, size.height);
                EXPECT_DOUBLE_EQ(window.panel_scale(), s);
                const auto& rec = host.record();

                const RaceLayout& l = window.layout();
                const std::vector<std::pair<const char*, Rect>> parts = {
                    {"lap_text", l.lap_text},   {"texts", l.texts},
                    {"banner", l.banner},       {"leaderboard", l.leaderboard},
                    {"weather", l.weather},     {"driver_boxes", l.driver_boxes},
                    {"help_line", l.help_line}, {"progress", l.progress_bar},
                    {"controls", l.controls},   {"map", l.map}};
                // Rectangles have bottom below top, as the row rectangles built later show, so
                // bounds are checked as left >= 0, bottom >= 0, right <= width and top <= height.
                for (const auto& [name, rect] : parts) {
                    EXPECT_GE(rect.left, 0) << name;
                    EXPECT_GE(rect.bottom, 0) << name;
                    EXPECT_LE(rect.right, size.width) << name;
                    EXPECT_LE(rect.top, size.height) << name;
                }
                // Every unordered pair is checked, which is 45 pairs for the 10 parts.
                for (std::size_t i = 0; i < parts.size(); ++i)
                    for (std::size_t j = i + 1; j < parts.size(); ++j)
                        EXPECT_FALSE(overlaps(parts[i].second, parts[j].second))
                            << parts[i].first << " and " << parts[j].first;

                const auto lap = rec.find_text("Lap: 3/57");
                ASSERT_TRUE(lap);
                // The lap text is 24 px times the panel scale; for example, 2560x1440 gives 24 *
                // 4/3 = 32.
                EXPECT_DOUBLE_EQ(lap->font.size, 24 * s);
                EXPECT_TRUE(rec.has_text("Driver: " + code_of(0)));
                // Texts left of the leaderboard's column stay left of it (the
                // cars' labels on the map aside).
                for (const DrawCall& c : rec.texts()) {
                    // Every code_of result is three characters starting with 'W', so car labels on
                    // the map are excluded from the column check.
                    const bool car_label = c.text.size() == 3 && c.text.front() == 'W';
                    // Only texts that start more than 1 px left of the leaderboard and lie above
                    // the progress bar's top are checked. Each must end within 1 px of the
                    // leaderboard's left edge.
                    if (!car_label && c.rect.left < l.leaderboard.left - 1 &&
                        c.rect.top > l.progress_bar.top) {
                        EXPECT_LE(c.rect.right, l.leaderboard.left + 1) << '"' << c.text << '"';
                    }
                }
            }
        }
    }
}

// Calls race_layout directly with the tower's measurements and no window, so the check covers only
// the split of space between the parts.
TEST(TowerLayout, LeavesEveryOtherPartAlone) {
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.name);
        TimingTowerComponent tower;
        tower.set_scale(hud_scale(size.width, size.height));
        RaceLayoutInput input;
        input.width = size.width;
        input.height = size.height;
        input.leaderboard_width = tower.width();
        // The right margin reserves the tower's width plus 20 px, and the leaderboard's bottom
        // sits 4 px below the tower's bottom for kCars rows.
        input.right_ui_margin = tower.width() + 20;
        input.leaderboard_bottom = tower.bottom(size.height, kCars) - 4;
        const RaceLayout l = race_layout(input);
        const std::vector<std::pair<const char*, Rect>> parts = {
            {"lap_text", l.lap_text},   {"texts", l.texts},
            {"banner", l.banner},       {"tower", l.leaderboard},
            {"weather", l.weather},     {"driver_boxes", l.driver_boxes},
            {"help_line", l.help_line}, {"progress", l.progress_bar},
            {"controls", l.controls},   {"map", l.map}};
        for (const auto& [name, rect] : parts) {
            EXPECT_GE(rect.left, 0) << name;
            EXPECT_LE(rect.right, size.width) << name;
            // A width of at least 1 px makes sure no part has been squeezed away to make room for
            // the tower.
            EXPECT_GT(rect.width(), 0) << name;
        }
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(overlaps(parts[i].second, parts[j].second))
                    << parts[i].first << " and " << parts[j].first;
        EXPECT_LE(l.leaderboard.right, size.width - 2);
        EXPECT_GE(l.map.width(), 300);  // the track keeps room even at 1280 wide
    }
}

TEST(TowerLayout, ElementsStayInTheirRowAndTheirTextsFit) {
    struct Widest {
        const char* element;
        std::vector<std::string> texts;
    };
    const std::vector<Widest> widest = {
        {"position", {"20"}},
        {"code", {"WWW", "MMM"}},
        {"interval", {"+99.999", "+2 LAPS", "PIT", "OUT"}},
        {"gap", {"+99.999", "+2 LAPS", "PIT", "OUT"}},
        {"last", {"1:59.999"}},
        {"best", {"1:59.999"}},
        {"s1", {"59.999"}},
        {"s2", {"59.999"}},
        {"s3", {"59.999"}},
        {"tyre", {"W", "M"}},
        {"tyre_age", {"99"}},
        {"pits", {"9"}},
        {"gained", {"+19", "-19"}},
    };
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.name);
        TimingTowerComponent tower;
        tower.set_scale(hud_scale(size.width, size.height));
        // The tower is placed 8 px from the window's right edge. Only the left coordinate of this
        // rectangle is set.
        tower.place({static_cast<double>(size.width) - tower.width() - 8, 0, 0, 0}, tower.scale());
        for (std::size_t i = 0; i < kCars; ++i) {
            const double top =
                tower.rows_top(size.height) - static_cast<double>(i) * tower.row_height();
            const Rect row{tower.left(), top - tower.row_height(), tower.left() + tower.width(),
                           top};
            const auto elements = tower.element_boxes(size.height, i, {9, 9, 9});
            for (std::size_t a = 0; a < elements.size(); ++a) {
                const auto& e = elements[a];
                EXPECT_GE(e.box.bottom, row.bottom) << e.name << " row " << i;
                EXPECT_LE(e.box.top, row.top) << e.name << " row " << i;
                // Only elements with a font size are held to the 11 px minimum.
                if (e.font_px > 0) {
                    EXPECT_GE(e.font_px, TimingTowerComponent::MIN_FONT_PX) << e.name;
                }
                for (std::size_t b = a + 1; b < elements.size(); ++b)
                    EXPECT_FALSE(overlaps(e.box, elements[b].box))
                        << e.name << " and " << elements[b].name << " row " << i;
            }
            // The text-fit check runs on the first row only.
            if (i > 0)
                continue;
            for (const Widest& w : widest) {
                const auto e = std::find_if(elements.begin(), elements.end(),
                                            [&](const auto& x) { return x.name == w.element; });
                ASSERT_NE(e, elements.end()) << w.element;
                for (const std::string& text : w.texts) {
                    const double px = e->font_px;
                    // The pixel size times 3/4 gives the point size at 96 dpi. A text may exceed
                    // its box by at most 0.5 px.
                    const double width = toolkit::measure_text_width(text, {px * 3.0 / 4.0, true});
                    EXPECT_LE(width, e->box.width() + 0.5) << w.element << " \"" << text << '"';
                }
            }
        }
    }
}

// The window drawn in tower mode: every text of the tower is at least 11 px,
// sits in one row (or the title and header lines), and no two overlap.
TEST(TowerLayout, DrawnTowerHasNoSmallOrOverlappingText) {
    // Each size is drawn at one and at two device pixels per window pixel, with a fresh window
    // each time.
    for (const Size& size : kSizes) {
        for (const double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(size.name) + " ratio " + std::to_string(ratio));
            const auto window = tower_window();
            toolkit::OffscreenHost::Options options{size.width, size.height, true};
            options.device_pixel_ratio = ratio;
            toolkit::OffscreenHost host(*window, options);
            ASSERT_EQ(window->width(), size.width);
            ASSERT_TRUE(window->tower_mode());
            const Rect area = window->layout().leaderboard;
            const auto& rec = host.record();
            std::vector<DrawCall> texts;
            for (const DrawCall& c : rec.texts()) {
                // Keeps texts that lie within 1 px of the leaderboard column horizontally and
                // above the bottom of a 20-row tower.
                if (c.rect.left >= area.left - 1 && c.rect.right <= area.right + 1 &&
                    c.rect.top > window->tower().bottom(size.height, kCars))
                    texts.push_back(c);
            }
            // More than 200 texts, that is, more than ten per row for 20 rows, shows the rows were
            // actually drawn.
            ASSERT_GT(texts.size(), 20u * 10);
            for (std::size_t a = 0; a < texts.size(); ++a) {
                EXPECT_GE(toolkit::font_pixel_size(texts[a].font),
                          TimingTowerComponent::MIN_FONT_PX)
                    << texts[a].text;
                for (std::size_t b = a + 1; b < texts.size(); ++b)
                    EXPECT_FALSE(overlaps(texts[a].rect, texts[b].rect))
                        << '"' << texts[a].text << "\" and \"" << texts[b].text << '"';
            }
            // The fixture's lapped gap, its far gap and its 119.997 s lap must all appear as drawn
            // texts.
            EXPECT_TRUE(rec.has_text("+2 LAPS"));
            EXPECT_TRUE(rec.has_text("+99.999"));
            EXPECT_TRUE(rec.has_text("1:59.997"));
        }
    }
}

}  // namespace
}  // namespace tarvella
