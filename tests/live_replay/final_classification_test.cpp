// The frame that closes a live race's record: the classified order, Finished
// and Out as the feed classified them, absent while the race is not run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_replay/final_classification.h"

namespace tarvella {
namespace {

timing::Session race(int total_laps, int laps_done) {
    timing::Session session;
    session.TotalLaps = total_laps;
    for (int n = 1; n <= laps_done; ++n) {
        timing::Lap lap;
        lap.Driver = "AAA";
        lap.LapNumber = n;
        lap.LapTime = 90.0;
        session.laps.push_back(lap);
    }
    for (const auto& [code, status] : std::vector<std::pair<std::string, std::string>>{
             {"AAA", "Finished"}, {"BBB", "+1 Lap"}, {"CCC", "Retired"}}) {
        timing::ResultRow row;
        row.Abbreviation = code;
        row.Position = static_cast<int>(session.results.size()) + 1;
        row.Status = status;
        session.results.push_back(row);
    }
    return session;
}

// The cars as the track last had them: BBB ahead on the road, AAA past the line.
Frame last_frame() {
    Frame frame;
    frame.t = 100 * DT;
    frame.lap = 19;
    for (const auto& [code, lap] :
         std::vector<std::pair<const char*, int>>{{"BBB", 18}, {"AAA", 19}, {"CCC", 7}}) {
        DriverEntry e;
        e.code = DriverCode(code);
        e.lap = static_cast<std::int16_t>(lap);
        e.x = 1.0f;
        frame.drivers.push_back(e);
    }
    return frame;
}

TEST(FinalClassification, ClosesARaceThatRanItsDistanceInTheClassifiedOrder) {
    const auto frame = classified_final_frame(last_frame(), race(18, 18));
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->t, 101 * DT, 1e-9);
    ASSERT_EQ(frame->drivers.size(), 3u);
    const std::vector<std::string> order = {
        frame->drivers[0].code.str(), frame->drivers[1].code.str(), frame->drivers[2].code.str()};
    EXPECT_EQ(order, (std::vector<std::string>{"AAA", "BBB", "CCC"}));
    EXPECT_EQ(frame->drivers[0].state, CarState::Finished);
    EXPECT_EQ(frame->drivers[1].state, CarState::Finished);
    EXPECT_EQ(frame->drivers[2].state, CarState::Out);
    EXPECT_EQ(frame->drivers[0].lap, 18);  // the distance, not the lap begun after the flag
    EXPECT_EQ(frame->drivers[2].lap, 7);
    EXPECT_EQ(frame->drivers[1].position, 2);
    EXPECT_EQ(frame->lap, 18);
    EXPECT_EQ(frame->drivers[0].x, 1.0f);  // where they stood
}

TEST(FinalClassification, NoneBeforeTheDistanceOrWithoutEveryCar) {
    EXPECT_FALSE(classified_final_frame(last_frame(), race(18, 17)));
    timing::Session unscheduled = race(18, 18);
    unscheduled.TotalLaps.reset();
    EXPECT_FALSE(classified_final_frame(last_frame(), unscheduled));
    timing::Session short_list = race(18, 18);
    short_list.results.pop_back();
    EXPECT_FALSE(classified_final_frame(last_frame(), short_list));
}

}  // namespace
}  // namespace tarvella
