// The recorded 2025 Miami sprint followed live to its end, as the race window
// takes it (the first record, then every growth appended): the closing
// classification has the feed's places, penalties included, and the feed's
// own gaps to the winner.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "live_replay/live_race_follower.h"
#include "replay/race_replay.h"
#include "support/testdata.h"
#include "timing/live/loopback_hub.h"
#include "timing_archive/recorded_topics.h"

namespace tarvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kStartUtc = 1746288000.0;  // the hub's offset 0

timing::archive::BuildContext sprint_context() {
    timing::archive::BuildContext context;
    context.year = 2025;
    context.kind = SessionKind::Sprint;
    return context;
}

const ClassifiedCar* row_of(const std::vector<ClassifiedCar>& rows, const std::string& code) {
    for (const ClassifiedCar& row : rows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

TEST(LiveClassification, MiamiSprintEndsWithTheFeedsPlacesAndGaps) {
    if (!testing::has_testdata())
        GTEST_SKIP() << "the recorded timing data is not here: " << testing::testdata_dir();
    testing::SyntheticOptions synthetic;
    synthetic.t0_utc = kStartUtc;
    const auto topics = testing::with_made_up_car_streams(
        testing::read_recorded_topics(testing::testdata_dir() / "timing-archive" / "static" /
                                      "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint"),
        sprint_context(), synthetic);
    timing::archive::BuildReport report;
    const auto archived = timing::archive::build_session(topics, sprint_context(), report);

    timing::live::HubOptions hub_options;
    hub_options.speed = 1500.0;
    hub_options.start_utc = kStartUtc;
    hub_options.ping_interval = 50ms;
    hub_options.start_at = 4200.0;  // shortly before the start
    timing::live::LoopbackHub hub(timing::live::hub_lines(topics), hub_options);

    const fs::path cache =
        fs::temp_directory_path() / ("tarvella_live_classification_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    LiveFollowerOptions options;
    options.feed.url = hub.url();
    options.feed.token = "hub-token";
    options.feed.cache_dir = cache;
    options.feed.report = [](std::string_view) {};
    options.context = sprint_context();
    options.build_interval = 50ms;
    LiveRaceFollower follower(options);
    follower.start();
    std::optional<LiveStart> first = follower.start_record(120s);
    ASSERT_TRUE(first);
    RaceReplay replay(std::move(first->record), timing::Telemetry{}, 0.0,
                      std::unique_ptr<TyreHealthProvider>{});
    while (!follower.all_built()) {
        std::this_thread::sleep_for(20ms);  // a window's ticks
        if (auto growth = follower.take_growth())
            replay.append(std::move(growth->frames), growth->tables, growth->session);
    }
    follower.stop();
    fs::remove_all(cache);

    const std::vector<ClassifiedCar>& rows = replay.classification();
    ASSERT_EQ(rows.size(), archived->results.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].code, archived->results[i].Abbreviation) << "place " << i + 1;
    // The feed's closing gaps: Verstappen's includes his ten-second penalty.
    const struct {
        const char* code;
        const char* result;
    } expected[] = {{"PIA", "+0.672s"}, {"BEA", "+4.218s"}, {"VER", "+12.059s"}};
    for (const auto& [code, result] : expected) {
        const ClassifiedCar* row = row_of(rows, code);
        ASSERT_NE(row, nullptr) << code;
        EXPECT_EQ(row->result, result) << code;
    }
    // The frames' own gaps at the end, as the leaderboard shows them: a
    // finished car's is its line crossing behind the winner's, none zero
    // (Bearman's progress creeps past the line after his flag, beyond where
    // the winner's stopped).
    FrameView last;
    replay.build_view(replay.frame_count() - 1, last);
    for (std::size_t i = 1; i < last.cars.size(); ++i) {
        const CarView& car = last.cars[i];
        if (car.state == CarState::Finished && car.laps_down == 0) {
            ASSERT_TRUE(car.to_leader) << car.code;
            EXPECT_GT(car.to_leader->seconds, 0.0) << car.code;
        }
    }
    EXPECT_NEAR(last.car("BEA")->to_leader->seconds, 4.218, 0.5);
}

}  // namespace
}  // namespace tarvella
