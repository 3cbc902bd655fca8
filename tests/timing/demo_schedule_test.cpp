/*
 * Checks the demo source's season calendars from 2010 to 2025 and that seasons outside that span
 * are refused with an error naming the year. It also checks that each demo season lineup has
 * twenty drivers, two per team across ten teams, with distinct codes and numbers. Finally it
 * checks that the demo truth tyre rates for one round are repeatable and within fixed bands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "timing/civil_date.h"
#include "timing/demo/circuit.h"
#include "timing/demo/world.h"
#include "timing/demo_truth.h"
#include "timing/source.h"

namespace tarvella::timing {
namespace {

TEST(DemoSchedule, EverySeasonFollowsTheCalendarRules) {
    const auto source = make_source("demo");
    for (int year = 2010; year <= 2025; ++year) {
        SCOPED_TRACE(year);
        const auto events = source->event_schedule(year);
        ASSERT_FALSE(events.empty());
        // One testing event, round 0, first.
        EXPECT_TRUE(events.front().is_testing);
        EXPECT_EQ(events.front().RoundNumber, 0);
        EXPECT_EQ(events.front().EventFormat, "testing");
        // Index 0 is the testing event, so the size minus one is the number of championship
        // rounds, which must lie between 19 and 24.
        const int rounds = static_cast<int>(events.size()) - 1;
        EXPECT_GE(rounds, 19);
        EXPECT_LE(rounds, 24);

        int sprints = 0;
        long previous = -1;
        for (std::size_t i = 1; i < events.size(); ++i) {
            const ScheduleEvent& e = events[i];
            EXPECT_FALSE(e.is_testing);
            // Rounds follow the testing event in order, so the event at index i must carry round
            // number i.
            EXPECT_EQ(e.RoundNumber, static_cast<int>(i));
            EXPECT_EQ(e.EventDate.year, year);
            EXPECT_GE(e.EventDate.month, 3);
            EXPECT_LE(e.EventDate.month, 12);
            // Dates become day counts so the weekday and strict calendar order can be checked; a
            // weekday of 0 is treated as Sunday, as the failure message states.
            const long day = days_from_civil(e.EventDate.year, e.EventDate.month, e.EventDate.day);
            EXPECT_EQ(demo::weekday(day), 0) << e.EventName << " is not on a Sunday";
            EXPECT_GT(day, previous) << "calendar order";
            previous = day;
            EXPECT_FALSE(e.EventName.empty());
            EXPECT_FALSE(e.Country.empty());
            EXPECT_FALSE(e.Location.empty());
            // Any non-conventional round counts as a sprint weekend, and its format name depends
            // on the year: sprint up to 2022, sprint_shootout in 2023, sprint_qualifying
            // afterwards.
            if (e.EventFormat == "conventional")
                continue;
            ++sprints;
            const char* expected =
                year <= 2022 ? "sprint" : (year == 2023 ? "sprint_shootout" : "sprint_qualifying");
            EXPECT_EQ(e.EventFormat, expected);
        }
        // Seasons before 2021 have no sprint weekends; from 2021 each season has three to six.
        if (year < 2021) {
            EXPECT_EQ(sprints, 0);
        } else {
            EXPECT_GE(sprints, 3);
            EXPECT_LE(sprints, 6);
        }
    }
}

TEST(DemoSchedule, SeasonsOutsideTheRangeAreRefusedByName) {
    const auto source = make_source("demo");
    // The years just either side of the span and one far-off year are tried, and each message must
    // contain that year's digits, e.g. "2026".
    for (int year : {2009, 2026, 1950}) {
        try {
            source->event_schedule(year);
            FAIL() << "expected TimingError for " << year;
        } catch (const TimingError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(year)), std::string::npos)
                << e.what();
        }
    }
}

TEST(DemoWorld, TwentyDriversInTenTeamsWithUniqueCodesAndNumbers) {
    for (int year : {2010, 2018, 2025}) {
        const auto lineup = demo::season_lineup(year);
        ASSERT_EQ(lineup.size(), 20u);
        std::set<std::string> codes, numbers;
        std::vector<int> per_team(10, 0);
        for (const auto& d : lineup) {
            codes.insert(d.code);
            numbers.insert(d.number);
            EXPECT_EQ(d.code.size(), 3u);
            ASSERT_GE(d.team, 0);
            ASSERT_LT(d.team, 10);
            ++per_team[static_cast<std::size_t>(d.team)];
        }
        EXPECT_EQ(codes.size(), 20u);
        EXPECT_EQ(numbers.size(), 20u);
        for (int n : per_team)
            EXPECT_EQ(n, 2);
    }
}

TEST(DemoTruth, RatesArePlausibleAndStablePerRound) {
    // Two calls with the same year and round must give equal rate maps, so a round's values are
    // reproducible.
    const DemoTruth a = demo_truth(2024, 5);
    const DemoTruth b = demo_truth(2024, 5);
    EXPECT_EQ(a.degradation_rate, b.degradation_rate);
    EXPECT_GE(a.degradation_rate.at("SOFT"), 0.08);
    EXPECT_LE(a.degradation_rate.at("SOFT"), 0.12);
    EXPECT_GE(a.degradation_rate.at("MEDIUM"), 0.05);
    EXPECT_LE(a.degradation_rate.at("MEDIUM"), 0.07);
    EXPECT_GE(a.degradation_rate.at("HARD"), 0.02);
    EXPECT_LE(a.degradation_rate.at("HARD"), 0.04);
    EXPECT_GE(a.abrasion, 0.8);
    EXPECT_LE(a.abrasion, 1.3);
    // The effective rate of a compound is its base rate scaled by the round's abrasion; for
    // example, a 0.03 base rate with 1.1 abrasion gives 0.033.
    EXPECT_DOUBLE_EQ(a.effective_rate("HARD"), a.degradation_rate.at("HARD") * a.abrasion);
    // Round 40 is beyond the 24-round maximum checked above, so demo_truth must throw.
    EXPECT_THROW(demo_truth(2024, 40), TimingError);
}

}  // namespace
}  // namespace tarvella::timing
