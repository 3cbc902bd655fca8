// A race record grown stretch by stretch: the same frames as one stretch of
// the whole time, and where the cars are, the same as the whole-race
// builder's frames. A demo race is the session.
#include "records/race_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "records/race_telemetry.h"
#include "records/tower_table_build.h"
#include "replay/race_replay.h"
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

// A live record's head tables grow with it at RaceReplay::append: the lap
// summary, the tower table and the history of a record grown stretch by
// stretch are those of the whole record.
TEST(RaceFrames, HeadTablesGrownAtAppendAreTheWholeRecords) {
    const auto session = demo_race();
    const auto basis = race_frame_basis(*session);
    ASSERT_TRUE(basis);
    const std::size_t end = std::min<std::size_t>(covered_frames(*session, *basis), 9000);
    RaceFrameCarry whole_carry;
    const std::vector<Frame> whole = build_race_frames(*session, *basis, 0, end, whole_carry);

    // The first stretch as the follower hands it over, with its own tables.
    RaceFrameCarry carry;
    RaceRecord first;
    refresh_race_record_tables(*session, *basis, first);
    first.frames = build_race_frames(*session, *basis, 0, 700, carry);
    first.lap_summary.crossings = leader_crossings(first.frames);
    first.tower = build_tower_table(*session, basis->origin, first.frames);
    RaceReplay replay(std::move(first), timing::Telemetry{}, 0.0,
                      std::unique_ptr<TyreHealthProvider>{});
    std::size_t from = 700;
    for (const std::size_t to : {std::size_t{701}, std::size_t{2600}, std::size_t{5003}, end}) {
        RaceRecord tables;
        refresh_race_record_tables(*session, *basis, tables);
        replay.append(build_race_frames(*session, *basis, from, to, carry), tables, session);
        from = to;
    }
    ASSERT_EQ(replay.frame_count(), static_cast<int>(whole.size()));
    const RaceRecord& grown = replay.record();
    EXPECT_EQ(grown.lap_summary.session_time_origin, basis->origin);
    const auto crossings = leader_crossings(whole);
    EXPECT_GE(crossings.size(), 4u);  // the start and a few laps
    EXPECT_EQ(grown.lap_summary.crossings, crossings);
    EXPECT_EQ(grown.tower, build_tower_table(*session, basis->origin, whole));
    EXPECT_EQ(grown.history,
              scan_race_history(whole.size(), grown.lap_length,
                                [&](std::size_t i) -> const Frame& { return whole[i]; }));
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

// The demo race as the live feed gives it without a token: timing only.
timing::Session without_positions(const timing::Session& session) {
    timing::Session timing_only = session;
    timing_only.lap_telemetry =
        timing::LapTelemetryTable(std::vector<timing::Telemetry>(session.laps.size()));
    return timing_only;
}

// One frame of the timing-only frames at a session time.
Frame timing_frame_at(const timing::Session& session, const RaceFrameBasis& basis,
                      double session_time) {
    RaceFrameCarry carry;
    const auto i = static_cast<std::size_t>(std::llround((session_time - basis.origin) / DT));
    auto frames = build_race_frames(session, basis, i, i + 1, carry);
    return std::move(frames.front());
}

// A demo race with retirements (a gearbox, a power unit, an accident).
std::shared_ptr<const timing::Session> demo_race_with_retirements() {
    static const auto session =
        timing::make_source("demo")->load_session(2025, 4, SessionKind::Race);
    return session;
}

const RaceRecord& demo_record() {
    static const RaceRecord record =
        build_race_record(*demo_race_with_retirements(), 2, [](std::string_view) {});
    return record;
}

TEST(RaceFrames, WithoutPositionsOrderAndLapsComeFromTheTiming) {
    const RaceRecord& record = demo_record();
    const timing::Session session = without_positions(*demo_race_with_retirements());
    ASSERT_FALSE(race_frame_basis(session));  // no samples
    const auto basis = timing_frame_basis(session, record.lap_length);
    ASSERT_TRUE(basis);
    EXPECT_GT(covered_frames(session, *basis), record.frames.size() * 9 / 10);
    int checked = 0;
    for (const LeaderCrossing& crossing : record.lap_summary.crossings) {
        // A few seconds after each leader lap, before the flag.
        const auto whole = static_cast<std::size_t>(crossing.frame) + 125;
        if (crossing.completed_lap < 1 || whole >= record.frames.size() ||
            record.frames[whole].drivers.front().state != CarState::Running)
            continue;
        const Frame& built = record.frames[whole];
        const Frame timed =
            timing_frame_at(session, *basis, record.lap_summary.session_time_origin + built.t);
        ASSERT_EQ(timed.drivers.size(), built.drivers.size());
        EXPECT_EQ(timed.drivers.front().code, built.drivers.front().code)
            << "leader after lap " << crossing.completed_lap;
        EXPECT_EQ(timed.lap, built.lap) << "after lap " << crossing.completed_lap;
        // Passes mid-lap show at the line only: nearly every car in its place
        // or the next, and on its lap.
        std::size_t near = 0, same_lap = 0, running = 0;
        for (const DriverEntry& car : built.drivers) {
            if (car.state != CarState::Running)
                continue;
            ++running;
            const DriverEntry* t = timed.driver(car.code.view());
            ASSERT_NE(t, nullptr);
            near += std::abs(t->position - car.position) <= 1;
            same_lap += t->lap == car.lap;
            EXPECT_EQ(t->x, 0.0f);  // nothing to put on the map
        }
        EXPECT_GE(near * 10, running * 9) << "after lap " << crossing.completed_lap;
        EXPECT_GE(same_lap * 10, running * 9) << "after lap " << crossing.completed_lap;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// Finished and out as the whole-race builder marks them, with positions and
// from timing alone: after the leader's flag, and at the end.
TEST(RaceFrames, CarsFinishAndRetireAsInTheWholeRace) {
    const RaceRecord& record = demo_record();
    const timing::Session& with_positions = *demo_race_with_retirements();
    const timing::Session timing_only = without_positions(with_positions);
    auto sampled = race_frame_basis(with_positions);
    ASSERT_TRUE(sampled);
    sampled->lap_length = record.lap_length;
    const auto timed_basis = timing_frame_basis(timing_only, record.lap_length);
    ASSERT_TRUE(timed_basis);
    const RaceFrameBasis* timed = &*timed_basis;
    const RaceFrameBasis* positioned = &*sampled;

    std::size_t flag = 0;  // the leader takes the flag
    while (flag < record.frames.size() &&
           record.frames[flag].drivers.front().state != CarState::Finished)
        ++flag;
    ASSERT_LT(flag, record.frames.size());
    const auto codes_in = [](const Frame& frame, CarState state) {
        std::set<std::string> codes;
        for (const DriverEntry& car : frame.drivers) {
            if (car.state == state)
                codes.emplace(car.code.view());
        }
        return codes;
    };
    bool retirement = false;
    // A second after the leader's flag, and a second after the last car's
    // data (its last sample may come a moment before its line).
    for (const auto& [whole, later] :
         {std::pair{flag + 25, 0.0}, std::pair{record.frames.size() - 1, 1.0}}) {
        const Frame& built = record.frames[whole];
        const double at = record.lap_summary.session_time_origin + built.t + later;
        retirement = retirement || !codes_in(built, CarState::Out).empty();
        for (const auto& [session, basis] :
             {std::pair{&with_positions, positioned}, std::pair{&timing_only, timed}}) {
            const Frame frame = timing_frame_at(*session, *basis, at);
            EXPECT_EQ(codes_in(frame, CarState::Out), codes_in(built, CarState::Out))
                << "frame " << whole << (basis->from_timing ? " from timing" : "");
            EXPECT_EQ(codes_in(frame, CarState::Finished), codes_in(built, CarState::Finished))
                << "frame " << whole << (basis->from_timing ? " from timing" : "");
            EXPECT_EQ(frame.drivers.front().code, built.drivers.front().code);
            EXPECT_EQ(frame.drivers.front().state, CarState::Finished);
        }
    }
    EXPECT_TRUE(retirement) << "the demo race should have a retirement to test";
    // Before the flag nobody has finished.
    const double before = record.lap_summary.session_time_origin + record.frames[flag].t - 60;
    EXPECT_TRUE(codes_in(timing_frame_at(timing_only, *timed, before), CarState::Finished).empty());
}

}  // namespace
}  // namespace tarvella
