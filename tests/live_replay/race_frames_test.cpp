// A race record grown stretch by stretch: the same frames as one stretch of
// the whole time, and where the cars are, the same as the whole-race
// builder's frames. A demo race is the session.
#include "records/race_frames.h"

#include <gtest/gtest.h>

#include <memory>

#include "records/race_telemetry.h"
#include "timing/source.h"

namespace tarvella {
namespace {

std::shared_ptr<const timing::Session> demo_race() {
    static const auto session =
        timing::make_source("demo")->load_session(2025, 3, SessionKind::Race);
    return session;
}

TEST(RaceFrames, StretchesJoinIntoTheFramesOfOneStretch) {
    const timing::Session& session = *demo_race();
    const auto basis = race_frame_basis(session);
    ASSERT_TRUE(basis);
    const std::size_t end = std::min<std::size_t>(covered_frames(session, *basis), 9000);
    ASSERT_GT(end, 3000u);
    RaceFrameCarry whole_carry;
    const std::vector<Frame> whole = build_race_frames(session, *basis, 0, end, whole_carry);
    RaceFrameCarry carry;
    std::vector<Frame> grown;
    std::size_t from = 0;
    for (const std::size_t to :
         {std::size_t{1}, std::size_t{26}, std::size_t{1500}, std::size_t{5003}, end}) {
        for (Frame& f : build_race_frames(session, *basis, from, to, carry))
            grown.push_back(std::move(f));
        from = to;
    }
    ASSERT_EQ(grown.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(grown[i], whole[i]) << "frame " << i;
}

TEST(RaceFrames, CarsStandWhereTheWholeRaceBuilderPutsThem) {
    const timing::Session& session = *demo_race();
    const RaceRecord record = build_race_record(session, 2, [](std::string_view) {});
    auto basis = race_frame_basis(session);
    ASSERT_TRUE(basis);
    basis->lap_length = record.lap_length;
    RaceFrameCarry carry;
    const std::size_t first = 4000, count = 200;  // mid-race, well before the flag
    const auto frames = build_race_frames(session, *basis, first, first + count, carry);
    ASSERT_EQ(frames.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const Frame& built = record.frames[first + i];
        EXPECT_DOUBLE_EQ(frames[i].t, built.t);
        for (const DriverEntry& car : built.drivers) {
            const DriverEntry* grown = frames[i].driver(car.code.view());
            ASSERT_NE(grown, nullptr) << car.code.view();
            EXPECT_NEAR(grown->x, car.x, 0.01) << car.code.view();
            EXPECT_NEAR(grown->y, car.y, 0.01) << car.code.view();
            EXPECT_EQ(grown->lap, car.lap) << car.code.view();
            EXPECT_EQ(grown->tyre, car.tyre) << car.code.view();
        }
    }
}

TEST(RaceFrames, TablesFollowTheSession) {
    const timing::Session& session = *demo_race();
    const auto basis = race_frame_basis(session);
    ASSERT_TRUE(basis);
    RaceRecord tables;
    refresh_race_record_tables(session, *basis, tables);
    EXPECT_EQ(tables.driver_colors.size(), session.drivers.size());
    EXPECT_EQ(tables.track_statuses.size(), session.track_status.size());
    EXPECT_EQ(tables.race_control_messages.size(), session.race_control_messages.size());
    int most_laps = 0;
    for (const timing::Lap& lap : session.laps)
        most_laps = std::max(most_laps, lap.LapNumber);
    EXPECT_EQ(tables.total_laps, session.TotalLaps.value_or(most_laps));
    EXPECT_EQ(tables.lap_length, basis->lap_length);
}

}  // namespace
}  // namespace tarvella
