// The first ten minutes of a demo race followed live through the loopback
// hub: the record starts with the first frames and grows at its end, frame
// after frame with no gap or repeat, until the hub closes the session.
#include "live_replay/live_race_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "timing/live/loopback_hub.h"
#include "timing/live/session_streams.h"
#include "timing/source.h"

namespace tarvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LiveRaceFollower, RecordGrowsAtItsEndUntilTheSessionEnds) {
    const auto demo = timing::make_source("demo")->load_session(2025, 3, SessionKind::Race);
    double start = std::numeric_limits<double>::infinity();
    for (const timing::Lap& lap : demo->laps)
        start = std::min(start, lap.LapStartTime.value_or(start));
    timing::live::StreamOptions streams;
    streams.t0_utc = 1'760'000'000.0;
    streams.session_path = "demo-live/follower/";
    std::vector<timing::live::HubLine> lines =
        timing::live::hub_lines(timing::live::session_streams(*demo, streams));
    std::erase_if(lines, [&](const auto& line) { return line.offset > start + 600.0; });
    timing::live::HubOptions hub_options;
    hub_options.speed = 400.0;
    hub_options.start_utc = streams.t0_utc;
    hub_options.start_at = start - 5.0;
    timing::live::LoopbackHub hub(std::move(lines), hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_follower_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.token = "demo";
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context.year = 2025;
    options.build_interval = 50ms;
    LiveRaceFollower follower(options);
    follower.start();
    std::optional<LiveStart> first = follower.start_record(120s);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->record.frames.empty());
    EXPECT_GT(first->record.lap_length, 1000.0);  // a whole lap, not the first metres

    std::vector<Frame> frames = std::move(first->record.frames);
    std::size_t growths = 0;
    // As the window does: take what grew each tick until everything the feed
    // sent is built (on a slow machine that is well after the feed ended).
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!follower.all_built() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);  // a window's ticks
        if (auto growth = follower.take_growth()) {
            ++growths;
            for (Frame& frame : growth->frames)
                frames.push_back(std::move(frame));
            EXPECT_EQ(growth->tables.driver_colors.size(), demo->drivers.size());
        }
    }
    follower.stop();
    while (auto growth = follower.take_growth()) {
        for (Frame& frame : growth->frames)
            frames.push_back(std::move(frame));
    }
    EXPECT_GT(growths, 3u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_NEAR(frames[i].t, static_cast<double>(i) * DT, 0.0011) << "frame " << i;
    // Ten minutes of racing: about that much time, several laps of the leader.
    EXPECT_GT(frames.back().t, 500.0);
    EXPECT_GE(frames.back().lap, 3);
    EXPECT_FALSE(follower.joined_lap());
    EXPECT_TRUE(follower.has_car_positions());
    EXPECT_TRUE(fs::exists(cache / "demo-live/follower/TimingData.jsonStream"));
    fs::remove_all(cache);
}

}  // namespace
}  // namespace tarvella
