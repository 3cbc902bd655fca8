#pragma once
// A season's race weekends, and the listings printed for --list-rounds and
// --list-sprints, from the timing source the caller hands in (with its
// download cache already enabled).

#include <string>
#include <vector>

#include "lib/reporter.h"
#include "timing/lazy_source.h"
#include "timing/source.h"

namespace tarvella {

struct ScheduleRow {
    int round_number = 0;
    std::string event_name;
    std::string date;  // "YYYY-MM-DD"
    std::string country;
    std::string type;  // EventFormat
};

// The season's weekends, testing left out. Throws timing::TimingError.
std::vector<ScheduleRow> get_race_weekends_by_year(timing::Source& source, int year);
// The pickers' read: the source's download cache enabled, then
// get_race_weekends_by_year. Throws what either throws.
std::vector<ScheduleRow> load_race_weekends(timing::LazySource& source, int year);
// "F1 Schedule {year}", then "{round}: {event}" for every event, testing included.
void list_rounds(timing::Source& source, int year, const Reporter& report = {});
// "F1 Sprint Races {year}", then the season's sprint weekends, or
// "No sprint races found for {year}.".
void list_sprints(timing::Source& source, int year, const Reporter& report = {});

}  // namespace tarvella
