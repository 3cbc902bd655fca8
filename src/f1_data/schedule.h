#pragma once
// A season's race weekends, and the listings printed for --list-rounds and
// --list-sprints.

#include <string>
#include <vector>

namespace tarvella {

struct ScheduleRow {
    int round_number = 0;
    std::string event_name;
    std::string date;  // "YYYY-MM-DD"
    std::string country;
    std::string type;  // EventFormat
};

std::vector<ScheduleRow> get_race_weekends_by_year(int year);
void list_rounds(int year);
void list_sprints(int year);

}  // namespace tarvella
