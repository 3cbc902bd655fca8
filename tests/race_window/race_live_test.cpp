// The race window following a live session: frames handed over by a link are
// appended at the end, the picture stays at the live edge while it is there,
// says "LIVE" or how far behind it is, E returns to live, and the
// connection's state and a feed without car positions are said on screen.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

using toolkit::Key;

// Radius of the circle that both the reference lap and every car's position lie on, so the cars
// always sit on the drawn track.
constexpr double kRadius = 5000;  // world units

// Reference lap for the replay: 200 samples spread evenly round one full circle, 0.5 s apart,
// starting at angle 0.
timing::Telemetry circle_lap() {
    timing::Telemetry lap;
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * std::numbers::pi * i / 200;
        lap.SessionTime.push_back(i * 0.5);
        lap.X.push_back(kRadius * std::cos(a));
        lap.Y.push_back(kRadius * std::sin(a));
    }
    return lap;
}

// Frames [first, first + count) of two cars going round.
std::vector<Frame> frames(int first, int count) {
    std::vector<Frame> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Frame& f = out[static_cast<std::size_t>(i)];
        // Times follow DT from frame 0, so frames(250, n) carries on from frames(0, 250) with no
        // gap and no overlap. With DT at 0.04 s, frame 250 sits at 10 s.
        f.t = (first + i) * DT;
        f.lap = 2;
        for (const char* code : {"AAA", "BBB"}) {
            DriverEntry e;
            e.code = DriverCode(code);
            // Each car turns 0.001 rad per frame, and AAA runs 0.5 rad ahead of BBB, which matches
            // the positions 1 and 2 set below.
            const double a = (first + i) * 0.001 + (code[0] == 'A' ? 0.5 : 0.0);
            e.x = static_cast<float>(kRadius * std::cos(a));
            e.y = static_cast<float>(kRadius * std::sin(a));
            e.lap = 2;
            e.position = code[0] == 'A' ? 1 : 2;
            f.drivers.push_back(e);
        }
    }
    return out;
}

// Colours and lap count shared by the opening record and by every growth; total_laps of 20 is what
// the end message reads as "lap 2/20".
RaceRecord tables() {
    RaceRecord record;
    record.driver_colors = {{"AAA", {255, 0, 0}}, {"BBB", {0, 0, 255}}};
    record.total_laps = 20;
    return record;
}

// A link the test feeds by hand.
struct FakeLink : replay::LiveLink {
    // Pending stretch of frames. take_growth hands it over once and leaves it empty, so an update
    // with no new grow call finds nothing.
    std::optional<replay::LiveGrowth> growth;
    replay::LiveConnection state = replay::LiveConnection::live;
    bool positions = true;
    std::optional<int> joined;
    // Set by a test to mark the session over. all_built turns true only once this is set and the
    // last pending growth has been taken.
    bool ended = false;

    std::optional<replay::LiveGrowth> take_growth() override { return std::exchange(growth, {}); }
    replay::LiveConnection connection() const override { return state; }
    bool has_car_positions() const override { return positions; }
    std::optional<int> joined_lap() const override { return joined; }
    bool all_built() const override { return ended && !growth; }
    void grow(int first, int count) {
        // Each growth carries the same tables as the opening record, and its third member is left
        // null.
        growth = replay::LiveGrowth{frames(first, count), tables(), nullptr};
    }
};

// A live window on an offscreen host, opened with first_frames frames already received and the
// FakeLink as its live link.
struct LiveRace {
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::unique_ptr<TarvellaWindow> window;
    std::unique_ptr<toolkit::OffscreenHost> host;

    // Every line the window passes to options.report, in order; the end-of-session test counts
    // them.
    std::vector<std::string> said;

    explicit LiveRace(int first_frames = 250) {
        RaceRecord record = tables();
        record.frames = frames(0, first_frames);
        RaceWindowOptions options;
        options.title = "Test Grand Prix - Race (live)";
        options.live = link;
        // The lambda captures this, so the window's reports land in this object's said.
        options.report = [this](std::string_view line) { said.emplace_back(line); };
        window = std::make_unique<TarvellaWindow>(
            std::make_unique<RaceReplay>(std::move(record), circle_lap(), 0.0,
                                         std::unique_ptr<TyreHealthProvider>{}),
            std::move(options));
        // The host is built last, over the finished window.
        host = std::make_unique<toolkit::OffscreenHost>(*window);
    }
    // Seconds of race time between the newest received frame and the picture. For example, with
    // 250 frames and the picture on frame 249 this is 0.
    double behind_edge_s() const {
        const double edge = window->replay().frame(window->replay().frame_count() - 1).t;
        return edge - window->playback().frame_index * DT;
    }
};

TEST(RaceLive, OpensAtTheEdgeAndFollowsItAsFramesArrive) {
    LiveRace race;
    EXPECT_TRUE(race.window->is_live());
    EXPECT_EQ(race.window->live_edge_text(), "LIVE");
    // At open the picture starts within kLiveEdgeSlack of the newest frame, not at frame 0.
    EXPECT_LE(race.behind_edge_s(), replay::kLiveEdgeSlack);
    // A stretch that came late (a reconnect) moves the picture on with it.
    race.link->grow(250, 1500);
    // One 1/60 s update takes the growth: 250 + 1500 gives 1750 frames, and the clock's frame
    // count follows the replay's.
    race.host->update(1.0 / 60);
    EXPECT_EQ(race.window->replay().frame_count(), 1750);
    EXPECT_EQ(race.window->playback().n_frames, 1750);
    EXPECT_LE(race.behind_edge_s(), replay::kLiveEdgeSlack);
    EXPECT_EQ(race.window->live_edge_text(), "LIVE");
    EXPECT_TRUE(race.host->record().has_text("LIVE"));
    // At the newest frame the race has not ended: no classification.
    race.window->apply(command::Seek{1749});
    race.host->update(1.0 / 60);
    // The classification waits for the session to end, not for the end of the frames received so
    // far.
    EXPECT_FALSE(race.window->classification_due());
}

TEST(RaceLive, EndOfTheSessionIsSaidOnceWithTheLastFramesOrder) {
    LiveRace race;
    race.host->update(1.0 / 60);
    // ended is set before the growth exists, so all_built becomes true as soon as an update takes
    // this last stretch.
    race.link->ended = true;
    race.link->grow(250, 50);
    // The pending stretch is edited before any update takes it. BBB moves to the front as Finished
    // and AAA behind it as Out, which the message reads as "BBB AAA(out)".
    for (auto& frame : race.link->growth->frames) {
        std::swap(frame.drivers[0], frame.drivers[1]);
        frame.drivers[0].state = CarState::Finished;
        frame.drivers[1].state = CarState::Out;
    }
    race.host->update(1.0 / 60);  // the last growth is taken, then the end is said
    race.host->update(1.0 / 60);
    race.host->update(1.0 / 60);
    // Three updates but only one line: the end is reported once, not on every update after it.
    ASSERT_EQ(race.said.size(), 1u);
    EXPECT_EQ(race.said[0],
              "Live timing ended: the record ends at lap 2/20 with the chequered flag; final "
              "order BBB AAA(out)");
}

TEST(RaceLive, RewoundItSaysHowFarBehindAndEReturnsToLive) {
    // 3000 frames 0.04 s apart, so the newest is at 2999 × 0.04 = 119.96 s.
    LiveRace race(3000);  // two minutes received
    race.window->apply(command::Seek{0});
    race.link->grow(3000, 50);  // what arrives while rewound does not pull the picture
    race.host->update(1.0 / 60);
    // One 1/60 s update at speed 1 moves far less than a frame, so the picture stays near frame 0
    // instead of jumping to the edge.
    EXPECT_LT(race.window->playback().frame_index, 10);
    // The newest frame, 3049, is at 3049 × 0.04 = 121.96 s. With the picture near 0, the gap shows
    // rounded as 2:02.
    EXPECT_EQ(race.window->live_edge_text(), "2:02 behind live");
    EXPECT_FALSE(race.host->record().texts_containing("behind live").empty());
    // Paused before E, to check that E also resumes play.
    race.window->apply(command::TogglePause{});
    race.host->key_press(Key::E);
    // E both resumes play and sets the speed back to real time.
    EXPECT_FALSE(race.window->playback().paused);
    EXPECT_EQ(race.window->playback().playback_speed, 1.0);
    EXPECT_EQ(race.window->live_edge_text(), "LIVE");
}

// The badge at its widest (behind, with the key back to live) stays on the lap
// line, clear of the session banner, at the smallest and largest windows.
TEST(RaceLive, BadgeBesideTheLapTextLeavesTheBannerAlone) {
    // The smallest, a middle and the largest window size.
    for (const auto& [width, height] : {std::pair{1280, 720}, {1920, 1080}, {3840, 2160}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        LiveRace race(3000);
        race.host->resize(width, height);
        race.window->apply(command::Seek{0});
        race.host->update(1.0 / 60);
        // Seek 0 leaves the picture about two minutes behind, so the badge takes its widest form
        // with the key hint; it must be drawn exactly once.
        const auto badge = race.host->record().texts_containing("E: back to live");
        ASSERT_EQ(badge.size(), 1u);
        const toolkit::Rect banner = race.window->layout().banner;
        // The badge's right edge must stay left of the banner and inside the lap text's area from
        // the layout.
        EXPECT_LT(badge[0].rect.right, banner.left);
        EXPECT_LE(badge[0].rect.right, race.window->layout().lap_text.right);
    }
}

TEST(RaceLive, HelpListsTheKeyBackToLive) {
    LiveRace race;
    // The popup's lines are optional; the race window fills them in.
    const auto& lines = race.window->help_popup().lines;
    ASSERT_TRUE(lines);
    EXPECT_NE(
        std::find(lines->begin(), lines->end(), ControlsPopupComponent::Line{"E", "Back to live"}),
        lines->end());
    // The height is derived from the line count, so the extra E line must grow the popup.
    EXPECT_EQ(race.window->help_popup().height,
              ControlsPopupComponent::height_for(lines->size(), 16, 13));
}

TEST(RaceLive, PausedAtTheEdgeIsNotLive) {
    LiveRace race;
    // Paused while the picture is still at the edge.
    race.window->apply(command::TogglePause{});
    // Paused at the edge reads PAUSED, not LIVE.
    EXPECT_EQ(race.window->live_edge_text(), "PAUSED");
    // Paused, the picture stays put while 2000 frames arrive. The newest frame is then 2249 at
    // 89.96 s; with the picture on frame 249 at 9.96 s, the gap is 80 s, shown as 1:20.
    race.link->grow(250, 2000);
    race.host->update(1.0 / 60);
    EXPECT_EQ(race.window->live_edge_text(), "1:20 behind live");
}

TEST(RaceLive, ScreenSaysTheConnectionStateAndWhyTheMapHasNoCars) {
    struct Case {
        replay::LiveConnection state;
        bool positions;
        const char* shown;  // nullptr: nothing about the connection
    };
    const Case cases[] = {
        {replay::LiveConnection::live, true, nullptr},
        {replay::LiveConnection::reconnecting, true, "Live timing lost: reconnecting..."},
        {replay::LiveConnection::connecting, true, "Connecting to live timing..."},
        {replay::LiveConnection::ended, false, "Live timing closed"},
    };
    // A fresh window per case, so no text from one case can linger into the next.
    for (const Case& c : cases) {
        LiveRace race;
        race.link->state = c.state;
        race.link->positions = c.positions;
        race.host->update(1.0 / 60);
        const auto& rec = race.host->record();
        // Each connection text must appear only in the case that names it; the live case shows
        // none of them.
        for (const char* text : {"Live timing lost: reconnecting...",
                                 "Connecting to live timing...", "Live timing closed"})
            EXPECT_EQ(rec.has_text(text), c.shown && std::string(c.shown) == text) << text;
        // The token hint appears exactly once when the feed has no car positions, and never when
        // it has them.
        EXPECT_EQ(rec.texts_containing("need the user's F1 TV token").size(),
                  c.positions ? 0u : 1u);
    }
}

TEST(RaceLive, JoinedLateTheProgressBarSaysSo) {
    LiveRace race;
    // Once joined_lap has a value, the progress bar says the earlier laps are missing.
    race.link->joined = 12;
    race.host->update(1.0 / 60);
    EXPECT_TRUE(race.host->record().has_text("Joined at lap 12: earlier laps were not received"));
}

TEST(RaceLive, PastSessionHasNoLiveState) {
    // Default options have no live link, so this is an ordinary replay of 100 frames.
    RaceRecord record = tables();
    record.frames = frames(0, 100);
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(record), circle_lap(), 0.0,
                                                       std::unique_ptr<TyreHealthProvider>{}),
                          RaceWindowOptions{});
    toolkit::OffscreenHost host(window);
    EXPECT_FALSE(window.is_live());
    // For a past session live_edge_text has no value at all, not even an empty text.
    EXPECT_FALSE(window.live_edge_text());
    host.key_press(Key::E);  // nothing to return to
    // E leaves the picture on frame 0.
    EXPECT_EQ(window.current_frame_number(), 0);
    EXPECT_FALSE(host.record().has_text("LIVE"));
}

// Qualifying followed live names its parts on the lap line: "Q1".."Q3", and
// "SQ1".."SQ3" in a sprint qualifying.
TEST(RaceLive, QualifyingPartsAreNamedAsTheSessionNamesThem) {
    const struct {
        bool sprint;
        double at;  // seconds; the second and third parts start at 4 and 6
        const char* part;
    } cases[] = {{false, 2.0, "Q1"},
                 {false, 8.0, "Q3"},
                 {true, 2.0, "SQ1"},
                 {true, 5.0, "SQ2"},
                 {true, 8.0, "SQ3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        RaceRecord record = tables();
        // total_laps of 0 with a tower ordered by best lap makes this a qualifying session rather
        // than a race.
        record.total_laps = 0;
        record.frames = frames(0, 250);
        record.tower.by_best_lap = true;
        // Parts start at 4 s and 6 s, so 2 s falls in the first part, 5 s in the second and 8 s in
        // the third.
        record.tower.part_starts = {4.0, 6.0};
        record.tower.sprint_qualifying = c.sprint;
        RaceWindowOptions options;
        options.leaderboard_mode = LeaderboardMode::Tower;
        TarvellaWindow window(std::make_unique<RaceReplay>(std::move(record), circle_lap(), 0.0,
                                                           std::unique_ptr<TyreHealthProvider>{}),
                              std::move(options));
        toolkit::OffscreenHost host(window);
        // Paused, so the update below cannot move the picture off the seek target.
        window.apply(command::TogglePause{});
        // Seek takes a frame index: 2.0 / 0.04 gives frame 50.
        window.apply(command::Seek{c.at / DT});
        // A zero-length update draws the frame without advancing the clock.
        host.update(0.0);
        EXPECT_EQ(window.lap_text().text, c.part);
        EXPECT_TRUE(host.record().has_text(c.part));
    }
}

}  // namespace
}  // namespace tarvella
