/*
 * Converts between proleptic Gregorian dates and days since 1970-01-01. Years are counted from
 * March, so a leap day ends each year, and the years are grouped in 400-year eras of 146097 days.
 */
#include "timing/civil_date.h"

namespace tarvella::timing {

long long days_from_civil(long long year, int month, int day) {
    // For 1970-01-01, year becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
    // 135080 - 719468 gives 0.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;                                          // [0, 399]
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
    return era * 146097 + doe - 719468;
}

// This inverts days_from_civil. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence
// 1970-01-01.
DateTime civil_from_days(long long days) {
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    DateTime date;
    date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

}  // namespace tarvella::timing
