/*
 * Checks the conversion between calendar dates and day counts from 1970-01-01 in both directions,
 * with fixed rows around the leap rules and then a round trip over four centuries.
 */
#include "timing/civil_date.h"

#include <gtest/gtest.h>

namespace tarvella::timing {
namespace {

TEST(CivilDate, DaysFromCivilCountsFromTheEpochAcrossLeapRules) {
    struct Row {
        int year, month, day;
        long long days;
    };
    // 2000 and 1600 are leap years because they divide by 400, so their 29 February is a real
    // date. 2000-02-29 and 2000-03-01 are consecutive days, 11016 and 11017.
    const Row rows[] = {
        {1970, 1, 1, 0},      {1969, 12, 31, -1},   {2000, 2, 29, 11016},   {2000, 3, 1, 11017},
        {2024, 2, 29, 19782}, {1900, 3, 1, -25508}, {1600, 2, 29, -135081}, {2100, 12, 31, 47846},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" +
                     std::to_string(r.day));
        EXPECT_EQ(days_from_civil(r.year, r.month, r.day), r.days);
        const DateTime date = civil_from_days(r.days);
        EXPECT_EQ(date.year, r.year);
        EXPECT_EQ(date.month, r.month);
        EXPECT_EQ(date.day, r.day);
        // A date built from a day count falls at midnight.
        EXPECT_EQ(date.hour, 0);
        EXPECT_EQ(date.minute, 0);
    }
}

// ASSERT stops at the first day that fails, so a broken range reports one day instead of
// thousands.
TEST(CivilDate, EveryDayOfFourCenturiesGoesAndComesBack) {
    for (long long days = days_from_civil(1800, 1, 1); days <= days_from_civil(2200, 1, 1);
         ++days) {
        const DateTime date = civil_from_days(days);
        ASSERT_EQ(days_from_civil(date.year, date.month, date.day), days) << days;
    }
}

}  // namespace
}  // namespace tarvella::timing
