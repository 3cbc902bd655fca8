// A live race followed without a token: the loopback hub withholds the car
// topics, as the real hub does, and the record grows from the timing feed
// alone, through the flag, with cars finished and out as the whole-race
// builder marks them; the race window plays it with no cars on the map and
// says, once, why and how to give a token.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "live_replay/live_race_follower.h"
#include "records/race_telemetry.h"
#include "timing/live/loopback_hub.h"
#include "timing/live/session_streams.h"
#include "timing/source.h"
#include "toolkit/offscreen_host.h"
#include "toolkit/recording_canvas.h"
#include "windows/tarvella_window.h"

namespace tarvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A demo race with three retirements, played whole at high speed.
constexpr int kRound = 4;

std::set<std::string> codes_in(const Frame& frame, CarState state) {
    std::set<std::string> codes;
    for (const DriverEntry& car : frame.drivers) {
        if (car.state == state)
            codes.emplace(car.code.view());
    }
    return codes;
}

TEST(LiveWithoutToken, TimingPlaysToTheFlagAndTheMapSaysWhyItHasNoCars) {
    const auto demo = timing::make_source("demo")->load_session(2025, kRound, SessionKind::Race);
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    timing::live::StreamOptions streams;
    streams.t0_utc = 1'760'000'000.0;
    streams.session_path = "demo-live/no-token/";
    timing::live::HubOptions hub_options;
    hub_options.speed = 1500.0;
    hub_options.start_utc = streams.t0_utc;
    hub_options.start_at = start - 5.0;
    timing::live::LoopbackHub hub(
        timing::live::hub_lines(timing::live::session_streams(*demo, streams)), hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_no_token_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context.year = 2025;
    options.build_interval = 50ms;
    auto follower = std::make_shared<LiveRaceFollower>(options);
    follower->start();
    std::optional<LiveStart> first = follower->start_record(120s);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->record.frames.empty());
    EXPECT_FALSE(follower->has_car_positions());
    EXPECT_TRUE(hub.authorizations().empty());

    // The window as the viewer opens it: no lap to draw a track from.
    RaceRecord record = std::move(first->record);
    RaceWindowOptions window_options;
    window_options.title = "Demo - Race (live)";
    window_options.live = follower;
    TarvellaWindow window(std::make_unique<RaceReplay>(std::move(record), timing::Telemetry{}, 0.0,
                                                       std::unique_ptr<TyreHealthProvider>{}),
                          std::move(window_options));
    toolkit::OffscreenHost host(window);
    while (!follower->all_built())
        host.update(1.0 / 60);  // a window's ticks
    host.update(1.0 / 60);      // the last growth
    follower->stop();
    window.go_live();
    host.update(1.0 / 60);

    const RaceReplay& replay = window.replay();
    ASSERT_GT(replay.frame_count(), 1000);
    for (int i = 0; i < replay.frame_count(); i += 97)
        ASSERT_NEAR(replay.frame(i).t, i * DT, 0.0011) << "frame " << i;
    EXPECT_FALSE(window.cars_on_map());
    const auto& drawn = host.record();
    EXPECT_EQ(drawn.texts_containing("need the user's F1 TV token").size(), 1u);
    EXPECT_EQ(drawn.texts_containing("TARVELLA_ARCHIVE_TOKEN").size(), 1u);
    std::size_t cars = 0;
    for (const auto& call : drawn.of_kind(toolkit::DrawCall::Kind::FilledCircle))
        cars += call.radius == 6 && window.layout().map.contains(call.anchor().x, call.anchor().y);
    EXPECT_EQ(cars, 0u);
    // The leaderboard still names every car.
    const RaceRecord whole = build_race_record(*demo, 2, [](std::string_view) {});
    for (const DriverEntry& car : whole.frames.back().drivers)
        EXPECT_FALSE(drawn.texts_containing(std::string(car.code.view())).empty())
            << car.code.view();

    // The end as the whole-race builder has it: every lap, the same cars
    // finished and out, the same winner.
    const auto& last = replay.frame(replay.frame_count() - 1);
    const Frame& whole_last = whole.frames.back();
    EXPECT_EQ(last.lap, whole_last.lap);
    EXPECT_EQ(last.drivers.front().code, whole_last.drivers.front().code);
    EXPECT_EQ(codes_in(last, CarState::Finished), codes_in(whole_last, CarState::Finished));
    EXPECT_EQ(codes_in(last, CarState::Out), codes_in(whole_last, CarState::Out));
    EXPECT_EQ(codes_in(last, CarState::Out).size(), 3u);
    fs::remove_all(cache);
}

// Joined half an hour into the race: the snapshot is where the record
// starts, every car on the lap it was on, and the window says so.
TEST(LiveWithoutToken, JoinedLateTheSnapshotIsTheStart) {
    const auto demo = timing::make_source("demo")->load_session(2025, kRound, SessionKind::Race);
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    const double join = start + 1800.0;
    timing::live::StreamOptions streams;
    streams.t0_utc = 1'760'000'000.0;
    streams.session_path = "demo-live/joined/";
    timing::live::HubOptions hub_options;
    hub_options.speed = 50.0;
    hub_options.start_utc = streams.t0_utc;
    hub_options.start_at = join;
    std::vector<timing::live::HubLine> lines =
        timing::live::hub_lines(timing::live::session_streams(*demo, streams));
    std::erase_if(lines, [&](const auto& line) { return line.offset > join + 300.0; });
    timing::live::LoopbackHub hub(std::move(lines), hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_joined_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context.year = 2025;
    options.build_interval = 50ms;
    LiveRaceFollower follower(options);
    follower.start();
    std::optional<LiveStart> first = follower.start_record(120s);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->record.frames.empty());
    follower.stop();

    // Each car's lap at the join, from the demo's own laps.
    std::map<std::string, int> lap_at_join;
    for (const timing::Lap& lap : demo->laps) {
        if (lap.LapStartTime && *lap.LapStartTime <= join)
            lap_at_join[lap.Driver] = std::max(lap_at_join[lap.Driver], lap.LapNumber);
    }
    const Frame& front = first->record.frames.front();
    ASSERT_TRUE(follower.joined_lap());
    EXPECT_EQ(*follower.joined_lap(), front.lap);
    EXPECT_EQ(front.lap, lap_at_join[std::string(front.drivers.front().code.view())]);
    EXPECT_GT(front.lap, 10);
    std::size_t same = 0;
    for (const DriverEntry& car : front.drivers)
        same += car.lap == lap_at_join[std::string(car.code.view())];
    EXPECT_GE(same * 10, front.drivers.size() * 9);
    EXPECT_TRUE(replay::joined_late_text(follower.joined_lap()));
    fs::remove_all(cache);
}

}  // namespace
}  // namespace tarvella
