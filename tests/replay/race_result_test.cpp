// The race's result: texts for gaps and times, the classification of a final
// frame, and the fastest lap found from the line crossings in the frames.

#include "replay/race_result.h"
#include "timing/feed_gaps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvella {
namespace {

DriverEntry entry(const char* code, double progress, int lap, CarState state, double speed = 0) {
    DriverEntry e;
    e.code = DriverCode(code);
    e.progress = static_cast<float>(progress);
    e.lap = static_cast<std::int16_t>(lap);
    e.state = state;
    e.speed = static_cast<float>(speed);
    return e;
}

TEST(RaceResult, Texts) {
    EXPECT_EQ(laps_down_text(0), "");
    EXPECT_EQ(laps_down_text(1), "+1 LAP");
    EXPECT_EQ(laps_down_text(2), "+2 LAPS");
    const std::pair<double, const char*> durations[] = {{0, "0:00.000"},
                                                        {83.4567, "1:23.457"},
                                                        {3599.9996, "1:00:00.000"},
                                                        {5765.12, "1:36:05.120"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(format_race_duration(seconds), text) << seconds;
}

// A final frame: the winner, a finisher 2.5 s behind (its gap as the frame
// view keeps it), one a lap down and a retirement on lap 16.
TEST(RaceResult, ClassificationOfTheFinalFrame) {
    RaceRecord record;
    record.lap_length = 1000;
    record.driver_colors = {{"WIN", {10, 20, 30}}};
    Frame last;
    last.t = 6000;
    last.drivers = {
        entry("WIN", 52000, 52, CarState::Finished), entry("TWO", 52000, 52, CarState::Finished),
        entry("LAP", 51000, 51, CarState::Finished), entry("OUT", 15500, 16, CarState::Out)};
    record.frames = {last};
    FrameView view = FrameViewBuilder(record).build(0);
    view.cars[1].to_leader->seconds = 2.5;

    const std::map<std::string, std::string, std::less<>> reasons = {{"OUT", "Gearbox"}};
    const FastestLap fastest{"TWO", 44, 92.5};
    const std::vector<ClassifiedCar> rows = classify(view, 5765.12, fastest, reasons);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].result, "1:36:05.120");
    EXPECT_EQ(rows[0].laps, 52);
    EXPECT_EQ(rows[0].color, (Rgb{10, 20, 30}));
    EXPECT_EQ(rows[1].result, "+2.500s");
    EXPECT_TRUE(rows[1].fastest_lap);
    EXPECT_FALSE(rows[0].fastest_lap);
    EXPECT_EQ(rows[2].result, "+1 LAP");
    EXPECT_EQ(rows[2].laps, 51);
    EXPECT_EQ(rows[3].result, "DNF");
    EXPECT_EQ(rows[3].retired_on_lap, 16);
    EXPECT_EQ(rows[3].laps, 15);
    EXPECT_EQ(rows[3].reason, "Gearbox");
    EXPECT_EQ(rows[3].position, 4);

    EXPECT_EQ(leader_gap_text(view.cars[2]), "+1 LAP");
    EXPECT_EQ(leader_gap_text(view.cars[1]), "+2.5s");
    EXPECT_FALSE(leader_gap_text(view.cars[3]));  // out: no gap

    // The feed's closing gaps win over the frames' (a penalty added, a lap
    // the frames missed); a car the feed said nothing of keeps the frames'
    // gap, and a retirement stays a retirement.
    timing::FeedGap penalised;
    penalised.Value = 12.059;
    timing::FeedGap lapped;
    lapped.Laps = 2;
    const std::vector<timing::GapSample> samples = {
        {"TWO", 100.0, penalised, std::nullopt},
        {"OUT", 200.0, penalised, std::nullopt},
        {"LAP", 300.0, lapped, std::nullopt},
        {"WIN", 400.0, timing::FeedGap{std::nullopt, 0, true}, std::nullopt},
    };
    const auto feed = timing::final_gaps_to_leader(samples);
    EXPECT_FALSE(feed.contains("WIN"));
    const std::vector<ClassifiedCar> with_feed = classify(view, 5765.12, fastest, reasons, feed);
    EXPECT_EQ(with_feed[0].result, "1:36:05.120");
    EXPECT_EQ(with_feed[1].result, "+12.059s");
    EXPECT_EQ(with_feed[2].result, "+2 LAPS");
    EXPECT_EQ(with_feed[3].result, "DNF");
}

// Frames at 25 fps of cars whose speed (metres per frame) is set per lap.
RaceRecord timed_race(const std::vector<std::pair<const char*, std::vector<double>>>& cars,
                      int frames, int finish_after_laps = 0) {
    RaceRecord record;
    record.lap_length = 1000;
    std::vector<double> progress(cars.size(), 0.0);
    std::vector<bool> done(cars.size(), false);
    for (int i = 0; i < frames; ++i) {
        Frame f;
        f.t = i * DT;
        for (std::size_t c = 0; c < cars.size(); ++c) {
            const auto& per_lap = cars[c].second;
            const int lap = static_cast<int>(progress[c] / 1000) + 1;
            const double step = per_lap[std::min<std::size_t>(lap - 1, per_lap.size() - 1)];
            if (finish_after_laps > 0 && progress[c] >= finish_after_laps * 1000.0)
                done[c] = true;
            if (done[c]) {
                f.drivers.push_back(entry(cars[c].first, finish_after_laps * 1000.0,
                                          finish_after_laps, CarState::Finished));
            } else {
                f.drivers.push_back(
                    entry(cars[c].first, progress[c], lap, CarState::Running, step * FPS * 3.6));
                progress[c] += step;
            }
        }
        record.frames.push_back(std::move(f));
    }
    return record;
}

TEST(RaceResult, FastestLapIsTimedBetweenTwoCrossingsNotFromTheGrid) {
    // AAA: lap 2 takes 40 frames (1.6 s); BBB: 1000 / 22 frames (1.818 s);
    // CCC has the quickest first lap (1 s), which starts from the grid.
    const RaceRecord record =
        timed_race({{"AAA", {20, 25, 20}}, {"BBB", {22}}, {"CCC", {40, 10}}}, 200);
    const auto fastest = find_fastest_lap(record);
    ASSERT_TRUE(fastest);
    EXPECT_EQ(fastest->code, "AAA");
    EXPECT_EQ(fastest->lap, 2);
    EXPECT_NEAR(fastest->seconds, 1.6, 1e-6);
}

TEST(RaceResult, TheLapThatTakesTheFlagCounts) {
    // Lap 2 takes 2 s; lap 3, at 32 m per frame, 1.25 s and ends at the flag.
    const RaceRecord record = timed_race({{"AAA", {20, 20, 32}}}, 200, 3);
    const auto fastest = find_fastest_lap(record);
    ASSERT_TRUE(fastest);
    EXPECT_EQ(fastest->lap, 3);
    EXPECT_NEAR(fastest->seconds, 1.25, 1e-4);
}

TEST(RaceResult, NoLapLengthOrNoCompletedLapNoFastestLap) {
    RaceRecord record = timed_race({{"AAA", {20}}}, 60);  // one crossing only
    EXPECT_FALSE(find_fastest_lap(record));
    record = timed_race({{"AAA", {20}}}, 200);
    record.lap_length = 0;
    EXPECT_FALSE(find_fastest_lap(record));
}

}  // namespace
}  // namespace tarvella
