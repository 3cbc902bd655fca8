// The charts' series on a five-lap race small enough to work out by hand:
//   AAA wins, 100 s laps, pits on lap 3 (in-lap and out-lap 110 s), SOFT then MEDIUM;
//   BBB second, 106 s laps, no stop, HARD;
//   CCC 131 s laps, lapped: four laps, MEDIUM;
//   DDD 104 s laps, retires on lap 3, SOFT.
// Frame 0 is session time 100 and the start; a safety car runs from 300 to
// 330 s on the frames' clock, in the leader's laps 3 and 4.

#include "replay/charts/chart_data.h"
#include "replay/charts/lap_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tyre_compounds.h"

namespace tarvella::charts {
namespace {

constexpr double kOrigin = 100;  // session time of frame 0

void add_laps(timing::LapsTable& laps, const std::string& code, const std::vector<double>& times,
              const std::vector<const char*>& compounds, std::optional<int> in_lap = {},
              bool last_lap_untimed = false) {
    double start = kOrigin;
    int stint = 1;
    for (std::size_t i = 0; i < times.size(); ++i) {
        timing::Lap lap;
        lap.Driver = code;
        lap.LapNumber = static_cast<int>(i) + 1;
        lap.LapStartTime = start;
        lap.Compound = compounds[i];
        if (in_lap && lap.LapNumber == *in_lap)
            lap.PitInTime = start + times[i] - 5;
        if (in_lap && lap.LapNumber == *in_lap + 1) {
            lap.PitOutTime = start + 10;
            ++stint;
        }
        lap.Stint = stint;
        if (!(last_lap_untimed && i + 1 == times.size()))
            lap.LapTime = times[i];
        laps.push_back(lap);
        start += times[i];
    }
}

struct FixtureRace {
    timing::LapsTable laps;
    LapSummary summary;
    std::vector<TrackStatusRecord> statuses;
    ChartSource source;

    FixtureRace() {
        add_laps(laps, "AAA", {100, 100, 110, 110, 100},
                 {"SOFT", "SOFT", "SOFT", "MEDIUM", "MEDIUM"}, 3);
        add_laps(laps, "BBB", {106, 106, 106, 106, 106}, {"HARD", "HARD", "HARD", "HARD", "HARD"});
        add_laps(laps, "CCC", {131, 131, 131, 131}, {"MEDIUM", "MEDIUM", "MEDIUM", "MEDIUM"});
        add_laps(laps, "DDD", {104, 104, 50}, {"SOFT", "SOFT", "SOFT"}, std::nullopt, true);
        summary.session_time_origin = kOrigin;
        const auto crossing = [&](int lap, double t, std::vector<std::string> order) {
            summary.crossings.push_back({lap, static_cast<int>(t * 25), t, std::move(order)});
        };
        crossing(0, 0, {"AAA", "BBB", "DDD", "CCC"});
        crossing(1, 100, {"AAA", "DDD", "BBB", "CCC"});
        crossing(2, 200, {"AAA", "DDD", "BBB", "CCC"});
        crossing(3, 310, {"AAA", "BBB", "CCC"});  // DDD out at 250
        crossing(4, 420, {"AAA", "BBB", "CCC"});
        crossing(5, 520, {"AAA", "BBB", "CCC"});  // the flag
        statuses = {{"1", -10, 300}, {"4", 300, 330}, {"1", 330, std::nullopt}};
        source = {&laps, &summary, &statuses, {"AAA", "BBB", "CCC", "DDD"}};
    }
};

std::vector<double> values(const std::vector<ChartPoint>& points) {
    std::vector<double> out;
    for (const ChartPoint& p : points)
        out.push_back(p.value);
    return out;
}

TEST(ChartData, NamesRoundTrip) {
    for (ChartKind kind : all_charts())
        EXPECT_EQ(chart_from_name(chart_name(kind)), kind);
    EXPECT_EQ(chart_from_name("pie"), std::nullopt);
}

TEST(ChartData, LapAxisMapsCrossingsBothWays) {
    const FixtureRace race;
    const LapAxis axis(race.summary);
    struct Case {
        double time;
        double lap;
    };
    for (const Case c :
         {Case{-5, 0}, Case{0, 0}, Case{50, 0.5}, Case{255, 2.5}, Case{520, 5}, Case{600, 5}})
        EXPECT_DOUBLE_EQ(axis.lap_at(c.time), c.lap) << c.time;
    EXPECT_DOUBLE_EQ(axis.time_at(2.5), 255);
    EXPECT_EQ(axis.frame_at(2.5), 6375);
    EXPECT_EQ(axis.frame_at(9), 13000);
    EXPECT_EQ(axis.last_lap(), 5);
}

TEST(ChartData, RaceTraceAgainstTheWinnersAverageLap) {
    const FixtureRace race;
    // The winner's average lap is 520 / 5 = 104 s.
    struct Row {
        const char* code;
        std::vector<double> ahead;
    };
    const std::vector<Row> expected{{"AAA", {4, 8, 2, -4, 0}},
                                    {"BBB", {-2, -4, -6, -8, -10}},
                                    {"CCC", {-27, -54, -81, -108}},
                                    {"DDD", {0, 0}}};
    const auto trace = race_trace(race.source);
    ASSERT_EQ(trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].code, expected[i].code);
        EXPECT_EQ(values(trace[i].points), expected[i].ahead) << expected[i].code;
    }
    EXPECT_EQ(trace[0].pit_laps, std::vector<double>{3});
    EXPECT_TRUE(trace[1].pit_laps.empty());
}

TEST(ChartData, RaceTraceAgainstAChosenDriverAndCutAtTheCursor) {
    const FixtureRace race;
    const auto trace = race_trace(race.source, std::string("BBB"));
    EXPECT_EQ(values(trace[0].points), (std::vector<double>{6, 12, 8, 4, 10}));
    EXPECT_EQ(values(trace[1].points), (std::vector<double>{0, 0, 0, 0, 0}));
    // At 250 s only laps that ended by then are known, in the running order then.
    const auto cut = race_trace(race.source, std::nullopt, 250.0);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[1].code, "DDD");
    EXPECT_EQ(values(cut[0].points), (std::vector<double>{4, 8}));
    EXPECT_TRUE(cut[0].pit_laps.empty());  // AAA's stop is still to come
}

TEST(ChartData, RedFlagSuspensionsAreLeftOutOfRaceTimes) {
    FixtureRace race;
    // A 40 s red flag from 150 s: every lap ending after it is 40 s longer.
    for (timing::Lap& lap : race.laps) {
        if (*lap.LapStartTime - kOrigin > 150)
            *lap.LapStartTime += 40;
        else if (lap.LapTime && *lap.LapStartTime + *lap.LapTime - kOrigin > 150)
            *lap.LapTime += 40;
    }
    std::vector<TrackStatusRecord> red{{"1", -10, 150}, {"5", 150, 190}, {"1", 190, std::nullopt}};
    race.source.statuses = &red;
    const auto trace = race_trace(race.source);
    EXPECT_EQ(values(trace[0].points), (std::vector<double>{4, 8, 2, -4, 0}));
    EXPECT_EQ(values(gap_between(race.source, "AAA", "BBB").points),
              (std::vector<double>{6, 12, 8, 4, 10}));
    // A flag out from 190 s to 290 s: the leader crosses at 200 s and stands
    // 90 s; AAA's lap 2 (ending at 200 s, under the flag) keeps its time.
    FixtureRace longer;
    for (timing::Lap& lap : longer.laps) {
        if (*lap.LapStartTime - kOrigin >= 200)
            *lap.LapStartTime += 90;
        else if (lap.LapTime && *lap.LapStartTime + *lap.LapTime - kOrigin > 200)
            *lap.LapTime += 90;
    }
    for (LeaderCrossing& c : longer.summary.crossings)
        c.time += c.time > 200 ? 90 : 0;
    std::vector<TrackStatusRecord> stop{{"1", -10, 190}, {"5", 190, 290}, {"1", 290, std::nullopt}};
    longer.source.statuses = &stop;
    EXPECT_EQ(values(race_trace(longer.source)[0].points), (std::vector<double>{4, 8, 2, -4, 0}));
}

TEST(ChartData, PositionsByLapEndWithARetirementAndMarkPitEntries) {
    const FixtureRace race;
    const auto positions = positions_by_lap(race.source);
    struct Row {
        const char* code;
        std::vector<double> places;
    };
    const std::vector<Row> expected{{"AAA", {1, 1, 1, 1, 1, 1}},
                                    {"BBB", {2, 3, 3, 2, 2, 2}},
                                    {"DDD", {3, 2, 2}},
                                    {"CCC", {4, 4, 4, 3, 3, 3}}};
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(positions[i].code, expected[i].code);
        EXPECT_EQ(values(positions[i].points), expected[i].places) << expected[i].code;
    }
    // AAA went in at 305 s: 105 s into the leader's 110 s third lap.
    ASSERT_EQ(positions[0].pit_laps.size(), 1u);
    EXPECT_NEAR(positions[0].pit_laps[0], 2 + 105.0 / 110, 1e-9);
    EXPECT_EQ(positions_by_lap(race.source, 150.0)[0].points.size(), 2u);
}

TEST(ChartData, SafetyCarLapsAreBanded) {
    const FixtureRace race;
    const std::vector<LapBand> expected{{3, Neutralisation::SafetyCar},
                                        {4, Neutralisation::SafetyCar}};
    EXPECT_EQ(neutralised_laps(race.source), expected);
    EXPECT_TRUE(neutralised_laps(race.source, 250.0).empty());
    std::vector<TrackStatusRecord> red_and_vsc{{"6", 50, 60}, {"5", 250, 260}, {"4", 260, 270}};
    ChartSource other = race.source;
    other.statuses = &red_and_vsc;
    const std::vector<LapBand> strongest{{1, Neutralisation::Vsc}, {3, Neutralisation::Red}};
    EXPECT_EQ(neutralised_laps(other), strongest);
}

TEST(ChartData, LapTimesAreMarkedAndOutliersDoNotStretchTheAxis) {
    const FixtureRace race;
    using M = LapMark;
    struct Row {
        const char* code;
        std::vector<LapMark> marks;
    };
    const std::vector<Row> expected{
        {"AAA", {M::Normal, M::Normal, M::InLap, M::OutLap, M::Normal}},
        {"BBB", {M::Normal, M::Normal, M::Neutralised, M::Neutralised, M::Normal}},
        {"CCC", {M::Normal, M::Normal, M::Neutralised, M::Normal}},
        {"DDD", {M::Normal, M::Normal}}};  // the lap it retired on has no time
    const auto times = lap_times(race.source);
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<LapMark> marks;
        for (const LapTimePoint& p : times[i].laps)
            marks.push_back(p.mark);
        EXPECT_EQ(marks, expected[i].marks) << expected[i].code;
    }
    EXPECT_EQ(times[0].laps[3].compound, tyre_compound_code("MEDIUM"));
    // Normal laps: 100 x3, 104 x2, 106 x3, 131 x3; median 106, cap 113.42.
    const auto range = lap_time_range(times);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->low, 100);
    EXPECT_DOUBLE_EQ(range->high, 1.07 * 106);
    // Only the drivers asked for, in the order asked.
    const auto two = lap_times(race.source, {"CCC", "AAA"});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].code, "CCC");
    EXPECT_EQ(lap_time_range({}), std::nullopt);
}

TEST(ChartData, TyreStrategyInFinishingOrderWithStintLengths) {
    const FixtureRace race;
    const int soft = tyre_compound_code("SOFT");
    const int medium = tyre_compound_code("MEDIUM");
    const int hard = tyre_compound_code("HARD");
    const std::vector<DriverStrategy> expected{
        {"AAA", {{1, 3, soft}, {4, 5, medium}}, false},
        {"BBB", {{1, 5, hard}}, false},
        {"CCC", {{1, 4, medium}}, false},
        {"DDD", {{1, 3, soft}}, true},
    };
    EXPECT_EQ(tyre_strategy(race.source), expected);
    EXPECT_EQ(expected[0].stints[0].laps(), 3);
    // At 250 s: the running order then, laps begun by then, nobody out yet.
    const std::vector<DriverStrategy> at_250{
        {"AAA", {{1, 3, soft}}, false},
        {"DDD", {{1, 3, soft}}, false},
        {"BBB", {{1, 3, hard}}, false},
        {"CCC", {{1, 2, medium}}, false},
    };
    EXPECT_EQ(tyre_strategy(race.source, 250.0), at_250);
}

TEST(ChartData, GapBetweenTwoDriversWithTheirStops) {
    const FixtureRace race;
    const GapSeries gap = gap_between(race.source, "AAA", "BBB");
    EXPECT_EQ(values(gap.points), (std::vector<double>{6, 12, 8, 4, 10}));
    EXPECT_EQ(gap.first_pit_laps, std::vector<double>{3});
    EXPECT_TRUE(gap.second_pit_laps.empty());
    // The lapped car: only the laps both completed.
    EXPECT_EQ(gap_between(race.source, "AAA", "CCC").points.size(), 4u);
    EXPECT_TRUE(gap_between(race.source, "AAA", "ZZZ").points.empty());
}

// A lap at 50 m/s against one at 40 m/s for the first 500 m and 60 m/s after.
LapTrace steady_lap(const char* code, double (*time_at)(double)) {
    LapTrace lap;
    lap.code = code;
    for (int d = 0; d <= 1000; d += 10) {
        lap.distance.push_back(d);
        lap.time.push_back(time_at(d));
        lap.x.push_back(d);
        lap.y.push_back(0);
        for (auto* channel : {&lap.speed, &lap.throttle, &lap.brake, &lap.gear})
            channel->push_back(0);
    }
    return lap;
}

TEST(ChartData, LapComparisonDeltaAndMiniSectors) {
    const auto steady = [](double d) { return d / 50; };
    const auto late = [](double d) { return d <= 500 ? d / 40 : 12.5 + (d - 500) / 60; };
    const LapComparison c = compare_laps(steady_lap("AAA", steady), steady_lap("BBB", late), 2);
    ASSERT_EQ(c.delta.size(), 101u);
    EXPECT_NEAR(c.delta[50], 2.5, 1e-9);  // at 500 m
    EXPECT_NEAR(c.delta.back(), 12.5 + 500.0 / 60 - 20, 1e-9);
    ASSERT_EQ(c.mini_sectors.size(), 2u);
    EXPECT_EQ(c.mini_sectors[0].faster, 0);
    EXPECT_EQ(c.mini_sectors[1].faster, 1);
    EXPECT_EQ(c.mini_sectors[1].x.front(), 500);
    // The fixture's choice of lap: the fastest racing lap, known by the cursor.
    const FixtureRace race;
    EXPECT_EQ(comparison_lap(race.source, "AAA"), 2);
    EXPECT_EQ(comparison_lap(race.source, "AAA", 150.0), std::nullopt);
    EXPECT_EQ(comparison_lap(race.source, "DDD"), 2);
}

}  // namespace
}  // namespace tarvella::charts
