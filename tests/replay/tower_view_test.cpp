// The timing tower's gaps: time between two cars passing the same point,
// lapped, pitting and retired cars, the feed's own gaps, and a whole demo
// race without a jump.
#include "replay/tower_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "records/race_telemetry.h"
#include "timing/source.h"

namespace tarvella {
namespace {

constexpr double kSpacing = 100;     // metres between progress marks
constexpr double kLapLength = 1000;  // metres

// A car that passes mark k at delay + k x 2 s (50 m/s).
TowerDriver steady_car(const std::string& code, double delay, int marks) {
    TowerDriver d;
    d.code = code;
    for (int k = 0; k < marks; ++k)
        d.mark_times.push_back(static_cast<float>(delay + 2.0 * k));
    return d;
}

TowerTable fixture() {
    TowerTable table;
    table.mark_spacing = kSpacing;
    table.drivers.push_back(steady_car("AAA", 0, 51));   // at 5000 m at t = 100
    table.drivers.push_back(steady_car("BBB", 3, 49));   // 3 s behind
    table.drivers.push_back(steady_car("CCC", 22, 40));  // a lap and more behind AAA
    TowerDriver pitting = steady_car("DDD", 30, 36);
    TowerLap entered;
    entered.lap = 3;
    entered.pit_in = 95.0;
    pitting.laps.push_back(entered);
    table.drivers.push_back(pitting);
    TowerDriver back_out = steady_car("EEE", 31, 35);
    TowerLap in_lap, out_lap;
    in_lap.lap = 3;
    in_lap.pit_in = 60.0;
    out_lap.lap = 4;
    out_lap.pit_out = 80.0;
    back_out.laps.push_back(in_lap);
    back_out.laps.push_back(out_lap);
    table.drivers.push_back(back_out);
    table.drivers.push_back(steady_car("FFF", 40, 20));
    return table;
}

TEST(TowerGapTexts, TimesBetweenPassingTheSamePoint) {
    const TowerTable table = fixture();
    const double now = 100;
    const std::vector<TowerCarInput> order = {
        {"AAA", 5000, CarState::Running}, {"BBB", 4850, CarState::Running},
        {"CCC", 3900, CarState::Running}, {"DDD", 3500, CarState::Running},
        {"EEE", 3450, CarState::Running}, {"FFF", 1900, CarState::Out},
    };
    struct Row {
        const char* interval;
        const char* gap;
    };
    const std::vector<Row> expected = {
        {"-", "-"},
        {"+3.000", "+3.000"},
        {"+19.000", "+1 LAP"},  // 950 m behind BBB, 1100 m behind AAA
        {"PIT", "PIT"},         // entered the pit lane at 95 s
        {"+1.000", "+1 LAP"},   // left it again at 80 s: DDD passed 3450 m 1 s ago
        {"OUT", "OUT"},
    };
    const auto texts = tower_gap_texts(table, order, now, kLapLength);
    ASSERT_EQ(texts.size(), expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(order[i].code);
        EXPECT_EQ(texts[i].interval, expected[i].interval);
        EXPECT_EQ(texts[i].gap, expected[i].gap);
    }
}

TEST(TowerGapTexts, TwoLapsDownSaysLaps) {
    const TowerTable table = fixture();
    const std::vector<TowerCarInput> order = {{"AAA", 5000, CarState::Running},
                                              {"CCC", 2900, CarState::Running}};
    EXPECT_EQ(tower_gap_texts(table, order, 100, kLapLength)[1].gap, "+2 LAPS");
}

TEST(TimeBehind, BeyondTheLastMarkUsesWhereTheCarIsNow) {
    const TowerDriver a = steady_car("AAA", 0, 3);  // marks at 0, 100, 200 m
    // At t = 5 it is at 250 m: it passed 225 m half-way between 4 s and 5 s.
    EXPECT_NEAR(*time_behind(a, 250, 225, 5, kSpacing), 0.5, 1e-9);
    EXPECT_FALSE(time_behind(a, 250, 400, 5, kSpacing));
}

TEST(TowerGapTexts, TheFeedsOwnGapsAsOfTheFrame) {
    TowerTable table = fixture();
    TowerDriver& b = table.drivers[1];
    FeedGap early, late, lapped;
    early.Value = 1.5;
    late.Value = 2.25;
    lapped.Laps = 1;
    b.gaps = {{90, early, early}, {110, late, lapped}};
    const std::vector<TowerCarInput> order = {{"AAA", 5000, CarState::Running},
                                              {"BBB", 4850, CarState::Running}};
    EXPECT_EQ(tower_gap_texts(table, order, 100, kLapLength)[1].gap, "+1.500");
    const auto later = tower_gap_texts(table, order, 110, kLapLength)[1];
    EXPECT_EQ(later.gap, "+2.250");
    EXPECT_EQ(later.interval, "+1 LAP");
    EXPECT_EQ(tower_gap_texts(table, order, 80, kLapLength)[1].gap, "");
}

TEST(TowerTimeText, LapsAndSectors) {
    EXPECT_EQ(tower_time_text(83.456), "1:23.456");
    EXPECT_EQ(tower_time_text(28.4), "28.400");
    EXPECT_EQ(tower_time_text(std::nullopt), "");
    EXPECT_EQ(tower_seconds_text(0.1234), "+0.123");
}

// Whole demo race: a car's gap to an unchanged leader never jumps from one
// frame to the next, line crossings included. A gap changes by (1 - the
// car's speed / the leader's speed at that point) per second, which is steep
// behind a leader braking into the pit lane (left out here) or behind the
// safety car, but far below a second per frame; a lap put on the wrong side
// of the line would be a lap time.
TEST(DemoTowerGaps, ContinuousOverAWholeRace) {
    const auto session = timing::make_source("demo")->load_session(2024, 1, SessionKind::Race);
    const RaceRecord record = build_race_record(*session, 2, [](std::string_view) {});
    ASSERT_FALSE(record.tower.empty());
    const FrameViewBuilder builder(record);
    std::map<std::string, std::pair<std::string, double>> last;  // code -> (leader, gap)
    std::vector<TowerRow> rows;
    FrameView view;
    int compared = 0;
    for (int f = 0; f < static_cast<int>(record.frames.size()); ++f) {
        builder.build(f, nullptr, view);
        build_tower_rows(record.tower, view, record.lap_length, rows);
        const std::string leader = view.cars.front().code;
        if (rows.front().gaps.gap == "PIT") {
            last.clear();
            continue;
        }
        std::map<std::string, std::pair<std::string, double>> now;
        for (const TowerRow& row : rows) {
            if (row.gaps.gap.size() < 2 || row.gaps.gap[0] != '+' || row.gaps.gap.back() == 'P' ||
                row.gaps.gap.back() == 'S')
                continue;
            const double gap = std::strtod(row.gaps.gap.c_str() + 1, nullptr);
            now[row.code] = {leader, gap};
            const auto before = last.find(row.code);
            if (before == last.end() || before->second.first != leader)
                continue;
            ++compared;
            ASSERT_LT(std::abs(gap - before->second.second), 1.0)
                << row.code << " at frame " << f << " (t=" << view.t << ")";
        }
        last = std::move(now);
    }
    EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace tarvella
