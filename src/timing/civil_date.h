#pragma once
// Civil dates (proleptic Gregorian) as whole days since 1970-01-01 and
// back, by Howard Hinnant's algorithms: exact for every date, no time zone,
// no library clock. Pure, any thread.

#include "timing/session.h"

namespace tarvella::timing {

// Days since 1970-01-01 of a date (month 1-12, day 1-31); negative before.
long long days_from_civil(long long year, int month, int day);

// The date `days` days after 1970-01-01 (at 00:00).
DateTime civil_from_days(long long days);

}  // namespace tarvella::timing
