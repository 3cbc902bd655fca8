// The recorded 2025 Miami sprint followed live to its end, as the race window
// takes it (the first record, then every growth appended): the closing
// classification has the feed's places, penalties included, and the feed's
// own gaps to the winner.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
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

// The recorded sprint followed live to its end, once for every test here:
// the replay as the window holds it then, and the archive's session of the
// same files.
struct FollowedSprint {
    std::shared_ptr<timing::Session> archived;
    std::unique_ptr<RaceReplay> replay;
};

FollowedSprint& followed_sprint() {
    static FollowedSprint followed = [] {
        FollowedSprint run;
        testing::SyntheticOptions synthetic;
        synthetic.t0_utc = kStartUtc;
        const auto topics = testing::with_made_up_car_streams(
            testing::read_recorded_topics(testing::testdata_dir() / "timing-archive" / "static" /
                                          "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint"),
            sprint_context(), synthetic);
        timing::archive::BuildReport report;
        run.archived = timing::archive::build_session(topics, sprint_context(), report);

        timing::live::HubOptions hub_options;
        hub_options.speed = 1500.0;
        hub_options.start_utc = kStartUtc;
        hub_options.ping_interval = 50ms;
        hub_options.start_at = 4200.0;  // shortly before the start
        timing::live::LoopbackHub hub(timing::live::hub_lines(topics), hub_options);

        const fs::path cache = fs::temp_directory_path() /
                               ("tarvella_live_classification_" + std::to_string(::getpid()));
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
        if (first) {
            run.replay = std::make_unique<RaceReplay>(std::move(first->record), timing::Telemetry{},
                                                      0.0, std::unique_ptr<TyreHealthProvider>{});
            while (!follower.all_built()) {
                std::this_thread::sleep_for(20ms);  // a window's ticks
                if (auto growth = follower.take_growth())
                    run.replay->append(std::move(growth->frames), growth->tables, growth->session);
            }
        }
        follower.stop();
        fs::remove_all(cache);
        return run;
    }();
    return followed;
}

TEST(LiveClassification, MiamiSprintEndsWithTheFeedsPlacesAndGaps) {
    if (!testing::has_testdata())
        GTEST_SKIP() << "the recorded timing data is not here: " << testing::testdata_dir();
    FollowedSprint& sprint = followed_sprint();
    ASSERT_TRUE(sprint.replay) << "no first frames";
    const timing::Session* archived = sprint.archived.get();
    RaceReplay& replay = *sprint.replay;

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
    // (Bearman's progress once crept past the line after his flag, beyond
    // where the winner's stopped).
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

// From the frame where a car is finished on, it stays on the line where it
// took the flag: its progress, lap and distance hold, so nobody passes the
// winner after the flag, and the last frame is the classification. (Frames
// built before the feed's classification arrives show the finished cars in
// their order on the road, before penalties such as Verstappen's ten seconds:
// which frames those are depends on when the follower built them, so the
// order is checked on the last frame.)
TEST(LiveClassification, FinishedCarsHoldWhereTheyTookTheFlag) {
    if (!testing::has_testdata())
        GTEST_SKIP() << "the recorded timing data is not here: " << testing::testdata_dir();
    const FollowedSprint& sprint = followed_sprint();
    ASSERT_TRUE(sprint.replay) << "no first frames";
    const RaceReplay& replay = *sprint.replay;
    std::map<std::string, DriverEntry> at_flag;  // code -> as it took the flag
    int finished_frames = 0;
    for (int i = 0; i < replay.frame_count(); ++i) {
        const Frame& frame = replay.frame(i);
        for (const DriverEntry& car : frame.drivers) {
            const std::string code(car.code.view());
            const auto held = at_flag.find(code);
            if (held != at_flag.end()) {
                EXPECT_EQ(car.state, CarState::Finished) << code << " at frame " << i;
                EXPECT_EQ(car.progress, held->second.progress) << code << " at frame " << i;
                EXPECT_EQ(car.lap, held->second.lap) << code << " at frame " << i;
                EXPECT_EQ(car.dist, held->second.dist) << code << " at frame " << i;
            } else if (car.state == CarState::Finished) {
                at_flag.emplace(code, car);
            }
            if (car.state == CarState::Finished)
                ++finished_frames;
        }
    }
    EXPECT_GT(finished_frames, 0);
    // Nobody finished ahead of the winner's line.
    const std::string winner = sprint.archived->results.front().Abbreviation;
    ASSERT_TRUE(at_flag.contains(winner));
    for (const auto& [code, car] : at_flag)
        EXPECT_LE(car.progress, at_flag[winner].progress) << code;

    const Frame& last = replay.frame(replay.frame_count() - 1);
    std::vector<std::string> order;
    for (const DriverEntry& car : last.drivers)
        order.emplace_back(car.code.view());
    std::vector<std::string> classified;
    for (const timing::ResultRow& row : sprint.archived->results)
        classified.push_back(row.Abbreviation);
    EXPECT_EQ(order, classified);
}

}  // namespace
}  // namespace tarvella
