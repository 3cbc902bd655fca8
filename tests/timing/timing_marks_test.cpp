// Timing colours as a timing screen gives them, and the feeds' gap texts.
#include "timing/timing_marks.h"

#include <gtest/gtest.h>

#include "timing/feed_gaps.h"

namespace tarvella::timing {
namespace {

using M = TimingMark;

Lap lap(const char* driver, int number, double start, std::optional<double> s1,
        std::optional<double> s2, std::optional<double> s3, std::optional<double> time,
        bool deleted = false) {
    Lap l;
    l.Driver = driver;
    l.LapNumber = number;
    l.LapStartTime = start;
    l.Sector1Time = s1;
    l.Sector2Time = s2;
    l.Sector3Time = s3;
    l.LapTime = time;
    l.Deleted = deleted;
    return l;
}

TEST(MarkLaps, ColoursEachTimeAgainstTheBestsSetBeforeIt) {
    // AAA leads the way; BBB follows 2 s later on every lap.
    const LapsTable laps = {
        lap("AAA", 1, 0, 30.0, 30.0, 30.0, 90.0),   // first of all: purple throughout
        lap("BBB", 1, 2, 30.5, 29.5, 31.0, 91.0),   // s2 beats AAA's: purple; rest first own
        lap("AAA", 2, 90, 29.0, 30.2, 31.0, 90.2),  // s1 purple, the rest slower
        // s2 and lap missing; s3 equals the best: purple.
        lap("BBB", 2, 93, 31.0, std::nullopt, 30.0, std::nullopt),
        lap("AAA", 3, 180.2, 28.0, 29.0, 29.0, std::nullopt, true),  // deleted: never a best
        lap("BBB", 3, 184, 30.2, 29.6, 29.5, 89.3),  // beats the deleted lap's times only
    };
    struct Row {
        std::array<M, 3> sectors;
        M lap;
    };
    const std::vector<Row> expected = {
        {{M::OverallBest, M::OverallBest, M::OverallBest}, M::OverallBest},
        {{M::PersonalBest, M::OverallBest, M::PersonalBest}, M::PersonalBest},
        {{M::OverallBest, M::Slower, M::Slower}, M::Slower},
        {{M::Slower, M::NotSet, M::OverallBest}, M::NotSet},
        {{M::Slower, M::Slower, M::Slower}, M::NotSet},
        {{M::PersonalBest, M::Slower, M::OverallBest}, M::OverallBest},
    };
    const auto marks = mark_laps(laps);
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < laps.size(); ++i) {
        SCOPED_TRACE(laps[i].Driver + " lap " + std::to_string(laps[i].LapNumber));
        EXPECT_EQ(marks[i].sectors, expected[i].sectors);
        EXPECT_EQ(marks[i].lap, expected[i].lap);
    }
}

TEST(MarkLaps, ADeletedLapLeavesTheBestWhereItWas) {
    const LapsTable laps = {
        lap("AAA", 1, 0, 30, 30, 30, 90), lap("AAA", 2, 90, 29, 29, 29, std::nullopt, true),
        lap("AAA", 3, 177, 29.5, 29.5, 29.5, 88.5),  // beats lap 1, not the deleted lap 2
    };
    const auto marks = mark_laps(laps);
    EXPECT_EQ(marks[1].lap, M::NotSet);  // a deleted lap has no time
    EXPECT_EQ(marks[1].sectors[0], M::Slower);
    EXPECT_EQ(marks[2].lap, M::OverallBest);
    EXPECT_EQ(marks[2].sectors[0], M::OverallBest);
}

TEST(SegmentCodes, FeedCodesAndBack) {
    const std::vector<std::pair<int, M>> rows = {
        {0, M::NotSet},     {2048, M::Slower}, {2049, M::PersonalBest}, {2051, M::OverallBest},
        {2064, M::PitLane}, {2050, M::NotSet}, {2052, M::NotSet},       {2068, M::NotSet},
    };
    for (const auto& [code, mark] : rows) {
        EXPECT_EQ(mark_of_segment_code(code), mark) << code;
        if (mark != M::NotSet) {
            EXPECT_EQ(segment_code_of(mark), code);
        }
    }
}

TEST(ParseFeedGap, TextsOfBothFeeds) {
    struct Row {
        const char* text;
        std::optional<FeedGap> expected;
    };
    const auto seconds = [](double s) {
        FeedGap g;
        g.Value = s;
        return g;
    };
    const auto laps = [](int n) {
        FeedGap g;
        g.Laps = n;
        return g;
    };
    FeedGap leader;
    leader.Leader = true;
    const std::vector<Row> rows = {
        {"+1.717", seconds(1.717)}, {"12.5", seconds(12.5)},
        {"LAP 12", leader},         {"1L", laps(1)},
        {"2 L", laps(2)},           {"+1 LAP", laps(1)},
        {"+3 LAPS", laps(3)},       {"", std::nullopt},
        {"  ", std::nullopt},       {"+", std::nullopt},
        {"abc", std::nullopt},      {"-1.0", std::nullopt},
        {"0 L", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parse_feed_gap(row.text), row.expected) << '"' << row.text << '"';
}

}  // namespace
}  // namespace tarvella::timing
