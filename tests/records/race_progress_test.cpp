// Race progress and the running order, checked as invariants over every frame:
// a small hand-made race whose lap numbers and distances disagree around the
// line, and a whole demo race.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "records/race_progress.h"
#include "records/race_telemetry.h"
#include "timing/source.h"

namespace tarvella {
namespace {

using testing::add_driver;
using testing::build_quietly;
using testing::codes_in_order;
using testing::lap_samples;
using testing::make_session;
using testing::PlannedLap;

constexpr double kGapMetresPerSecond = 55.56;

// Result codes by classification position.
std::vector<std::string> classification(const timing::Session& session) {
    std::vector<timing::ResultRow> rows = session.results;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.Position.value_or(1000) < b.Position.value_or(1000);
    });
    std::vector<std::string> codes;
    for (const auto& row : rows)
        codes.push_back(row.Abbreviation);
    return codes;
}

// Every frame-to-frame invariant of the running order; failures name the frame.
void expect_sound_running_order(const RaceRecord& record) {
    std::map<std::string, float> last_progress;
    std::map<std::string, CarState> last_state;
    // Car in front and metres behind it.
    std::map<std::string, std::pair<std::string, double>> last_gap;
    std::string leader;
    int leader_since = 0;
    std::string previous_leader;
    for (std::size_t i = 0; i < record.frames.size(); ++i) {
        const Frame& frame = record.frames[i];
        bool out_seen = false;
        for (std::size_t p = 0; p < frame.drivers.size(); ++p) {
            const DriverEntry& e = frame.drivers[p];
            const std::string code = e.code.str();
            ASSERT_EQ(e.position, p + 1) << "frame " << i;
            // Lap and distance change together and describe the progress.
            ASSERT_NEAR((e.lap - 1) * record.lap_length + e.dist, e.progress,
                        1e-3 * record.lap_length)
                << code << " frame " << i;
            if (auto it = last_progress.find(code); it != last_progress.end()) {
                ASSERT_GE(e.progress, it->second) << code << " frame " << i;
            }
            last_progress[code] = e.progress;
            // Out cars sit below every car still in the race, and stay out.
            if (e.state == CarState::Out) {
                out_seen = true;
            } else {
                ASSERT_FALSE(out_seen) << code << " above a retired car, frame " << i;
            }
            if (auto it = last_state.find(code); it != last_state.end()) {
                if (it->second != CarState::Running) {
                    ASSERT_EQ(e.state, it->second) << code << " frame " << i;
                }
            }
            last_state[code] = e.state;
            // The interval to the same car in front never jumps between frames.
            if (p > 0 && e.state != CarState::Out) {
                const std::string ahead = frame.drivers[p - 1].code.str();
                const double gap = frame.drivers[p - 1].progress - e.progress;
                if (auto it = last_gap.find(code);
                    it != last_gap.end() && it->second.first == ahead) {
                    ASSERT_LT(std::abs(gap - it->second.second), 3.0 * kGapMetresPerSecond)
                        << code << " behind " << ahead << ", frame " << i;
                }
            }
        }
        last_gap.clear();
        for (std::size_t p = 1; p < frame.drivers.size(); ++p)
            last_gap[frame.drivers[p].code.str()] = {
                frame.drivers[p - 1].code.str(),
                frame.drivers[p - 1].progress - frame.drivers[p].progress};

        // The lead never changes back within a second.
        const std::string now = frame.drivers.front().code.str();
        if (now != leader) {
            if (!leader.empty()) {
                ASSERT_FALSE(now == previous_leader && static_cast<int>(i) - leader_since < FPS)
                    << now << " took the lead back within a second at frame " << i;
            }
            previous_leader = leader;
            leader = now;
            leader_since = static_cast<int>(i);
        }
        ASSERT_EQ(frame.lap, frame.drivers.front().lap) << "frame " << i;
    }
}

// Three cars over three laps, sampled every 0.5 s so that a dozen frames fall
// between samples: across each line crossing the resampled lap number and the
// distance into the lap used to disagree for several frames. LEA leads, SEC
// follows 40 m behind, RET stops half way round lap 2.
timing::Session three_car_race() {
    auto session = make_session();
    const double lap_seconds = 10.0;
    const double length = 500.0;
    auto car = [&](const std::string& number, const std::string& code, double head_start, int laps,
                   double last_lap_share) {
        std::vector<PlannedLap> planned;
        for (int lap = 1; lap <= laps; ++lap) {
            const double share = lap == laps ? last_lap_share : 1.0;
            std::vector<double> into_lap;  // seconds since the lap began
            for (double s = 0.25; s <= lap_seconds * share + 1e-9; s += 0.5)
                into_lap.push_back(s);
            std::vector<double> t;
            for (double s : into_lap)
                t.push_back((lap - 1) * lap_seconds + s - head_start);
            // Distance grows evenly over the lap; head_start seconds up the road.
            timing::Telemetry tel = lap_samples(t, length * into_lap.front() / lap_seconds,
                                                length * into_lap.back() / lap_seconds);
            planned.push_back(PlannedLap{lap, "MEDIUM", static_cast<double>(lap), tel});
        }
        add_driver(session, number, code, std::move(planned));
    };
    car("1", "SEC", 0.0, 3, 1.0);
    car("2", "RET", -0.4, 2, 0.5);
    car("3", "LEA", 0.8, 3, 1.0);
    session.results = {
        {"3", "LEA", "", 1, {}, {}, {}, "Finished"},
        {"1", "SEC", "", 2, {}, {}, {}, "Finished"},
        {"2", "RET", "", 3, {}, {}, {}, "Retired"},
    };
    return session;
}

TEST(RaceProgress, ThreeCarRaceKeepsASoundOrderAcrossEveryLineCrossing) {
    const timing::Session session = three_car_race();
    const RaceRecord record = build_quietly(session);
    ASSERT_GT(record.frames.size(), 500u);
    EXPECT_NEAR(record.lap_length, 500.0, 30.0);
    expect_sound_running_order(record);

    // Once the leader is clear, LEA leads every frame: no flicker at the line.
    for (std::size_t i = 50; i < record.frames.size(); ++i)
        ASSERT_EQ(record.frames[i].drivers.front().code.str(), "LEA") << "frame " << i;

    // RET is out from its stop on and last; before that it races.
    bool out = false;
    for (const Frame& frame : record.frames) {
        const DriverEntry* ret = frame.driver("RET");
        ASSERT_NE(ret, nullptr);
        if (ret->state == CarState::Out) {
            out = true;
            EXPECT_EQ(ret->position, 3);
        }
        if (frame.t < 12.0) {
            EXPECT_EQ(ret->state, CarState::Running) << frame.t;
        }
    }
    EXPECT_TRUE(out);
    EXPECT_EQ(codes_in_order(record.frames.back()), classification(session));
}

TEST(RaceProgress, DataThatEndsEarlyIsARetirementEvenWithoutResults) {
    timing::Session session = three_car_race();
    session.results.clear();
    const RaceRecord record = build_quietly(session);
    expect_sound_running_order(record);
    const DriverEntry* ret = record.frames.back().driver("RET");
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->state, CarState::Out);
    EXPECT_EQ(codes_in_order(record.frames.back()),
              (std::vector<std::string>{"LEA", "SEC", "RET"}));
}

TEST(RaceProgress, RetirementsSinkInReverseOrderOfRetirement) {
    // Four cars: two stop on lap 1, the later stop ranks higher.
    std::vector<race_progress::CarOutcome> outcomes(4);
    using Outcome = race_progress::CarOutcome;
    outcomes[0] =
        Outcome{.end_time = 100, .stop_time = 100, .final_progress = 500, .classified = 0};
    outcomes[1] = Outcome{
        .end_time = 20, .stop_time = 20, .final_progress = 100, .retired = true, .classified = 3};
    outcomes[2] = Outcome{
        .end_time = 30, .stop_time = 30, .final_progress = 50, .retired = true, .classified = 2};
    outcomes[3] =
        Outcome{.end_time = 100, .stop_time = 100, .final_progress = 500, .classified = 1};
    std::vector<std::size_t> order;
    std::vector<CarState> states;
    // Car 1 stopped further round the lap but earlier than car 2.
    const std::vector<double> mid_race{250, 100, 50, 240};
    race_progress::order_frame(50, mid_race, outcomes, order, states);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 3, 2, 1}));
    EXPECT_EQ(states[1], CarState::Out);
    EXPECT_EQ(states[0], CarState::Running);
    // At the flag the finishers stand in classification order at equal progress.
    const std::vector<double> at_the_flag{500, 100, 50, 499};
    race_progress::order_frame(100, at_the_flag, outcomes, order, states);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 3, 2, 1}));
    EXPECT_EQ(states[3], CarState::Finished);
}

TEST(RaceProgress, ResultStatusesThatMeanRetirement) {
    struct Row {
        const char* status;
        bool retired;
    };
    for (const Row row :
         {Row{"Finished", false}, Row{"+1 Lap", false}, Row{"+3 Laps", false}, Row{"Lapped", false},
          Row{"", false}, Row{"Retired", true}, Row{"Accident", true}, Row{"Disqualified", true}}) {
        EXPECT_EQ(race_progress::is_retirement_status(row.status), row.retired) << row.status;
    }
}

// A whole demo race (2025 round 12): every frame keeps the invariants, the
// last frame is the classification and every retired car ends out.
TEST(RaceProgress, WholeDemoRaceKeepsASoundRunningOrder) {
    const auto source = timing::make_source("demo");
    const auto session = source->load_session(2025, 12, SessionKind::Race);
    const RaceRecord record = build_quietly(*session);
    expect_sound_running_order(record);
    EXPECT_EQ(codes_in_order(record.frames.back()), classification(*session));
    for (const auto& row : session->results) {
        const DriverEntry* e = record.frames.back().driver(row.Abbreviation);
        ASSERT_NE(e, nullptr) << row.Abbreviation;
        EXPECT_EQ(e->state, race_progress::is_retirement_status(row.Status) ? CarState::Out
                                                                            : CarState::Finished)
            << row.Abbreviation << " " << row.Status;
    }
}

}  // namespace
}  // namespace tarvella
