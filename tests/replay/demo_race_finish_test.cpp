// Whole demo races, frame by frame: the running order never reverses within
// a second, and after the winner's flag every gap to the leader moves on
// smoothly into the gap the car crosses the line with.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/race_telemetry.h"
#include "replay/frame_view.h"
#include "replay/race_result.h"
#include "timing/source.h"

namespace tarvella {
namespace {

struct DemoRace {
    int year;
    int round;
};

std::shared_ptr<const timing::Session> demo_session(const DemoRace& race) {
    return timing::make_source("demo")->load_session(race.year, race.round, SessionKind::Race);
}

RaceRecord demo_record(const DemoRace& race) {
    return build_race_record(*demo_session(race), 2, [](std::string_view) {});
}

class DemoRaceFinish : public ::testing::TestWithParam<DemoRace> {};

TEST_P(DemoRaceFinish, OrderHoldsAndFinishingGapsRunOn) {
    const RaceRecord record = demo_record(GetParam());
    ASSERT_FALSE(record.frames.empty());

    // Two running cars that swap places do not swap back within a second.
    std::map<std::pair<std::string, std::string>, double> swapped_at;  // (ahead, behind)
    std::map<std::string, int> place;
    int reversals = 0;
    for (const Frame& frame : record.frames) {
        std::map<std::string, int> now;
        for (const DriverEntry& e : frame.drivers) {
            if (e.state == CarState::Running)
                now[e.code.str()] = e.position;
        }
        for (const auto& [a, pa] : now) {
            for (const auto& [b, pb] : now) {
                if (pa >= pb || !place.contains(a) || !place.contains(b) || place[a] < place[b])
                    continue;
                // a went ahead of b in this frame.
                const auto back = swapped_at.find({b, a});
                if (back != swapped_at.end() && frame.t - back->second < 1.0) {
                    ++reversals;
                    ADD_FAILURE() << a << " and " << b << " swap back at t=" << frame.t;
                }
                swapped_at[{a, b}] = frame.t;
            }
        }
        place = std::move(now);
    }
    EXPECT_EQ(reversals, 0);

    // From the winner's flag to the end, each car's gap to the leader moves
    // on by less than a second per frame.
    const FrameViewBuilder builder(record);
    int flag = 0;
    while (flag < static_cast<int>(record.frames.size()) &&
           record.frames[static_cast<std::size_t>(flag)].drivers.front().state !=
               CarState::Finished)
        ++flag;
    ASSERT_LT(flag, static_cast<int>(record.frames.size()));
    std::map<std::string, double> previous;
    std::size_t compared = 0;
    for (int f = flag + 1; f < static_cast<int>(record.frames.size()); ++f) {
        const FrameView view = builder.build(f, nullptr);
        std::map<std::string, double> now;
        for (const CarView& car : view.cars) {
            if (!car.to_leader)
                continue;
            now[car.code] = car.to_leader->seconds;
            if (const auto it = previous.find(car.code); it != previous.end()) {
                ASSERT_LT(std::abs(car.to_leader->seconds - it->second), 1.0)
                    << car.code << " frame " << f;
                ++compared;
            }
        }
        previous = std::move(now);
    }
    EXPECT_GT(compared, 100u);
}

// Without a session the replay finds the fastest lap from the frames' line
// crossings: as quick as the session's timed fastest lap to within a few
// frames (two cars' best laps can be closer than that, so the driver may
// differ). With the session, the timed lap itself.
TEST_P(DemoRaceFinish, FastestLapFromTheFramesIsAsQuickAsTheTimedOne) {
    const auto session = demo_session(GetParam());
    const RaceRecord record = build_race_record(*session, 2, [](std::string_view) {});
    const auto timed = timed_fastest_lap(*session);
    ASSERT_TRUE(timed);
    const timing::Lap& lap = session->laps[*session->fastest_lap()];
    EXPECT_EQ(timed->code, lap.Driver);
    EXPECT_EQ(timed->lap, lap.LapNumber);
    const auto found = find_fastest_lap(record);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->seconds, timed->seconds, 0.25);
}

INSTANTIATE_TEST_SUITE_P(FourRaces, DemoRaceFinish,
                         ::testing::Values(DemoRace{2024, 1}, DemoRace{2024, 9}, DemoRace{2025, 5},
                                           DemoRace{2025, 12}),
                         [](const auto& info) {
                             return std::to_string(info.param.year) + "Round" +
                                    std::to_string(info.param.round);
                         });

}  // namespace
}  // namespace tarvella
