#include "records/schedule.h"

#include <cstdio>

namespace tarvella {
namespace {

std::string date_text(const timing::DateTime& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

void report_event(const Reporter& report, const timing::ScheduleEvent& event) {
    report_line(report, std::to_string(event.RoundNumber) + ": " + event.EventName);
}

}  // namespace

std::vector<ScheduleRow> get_race_weekends_by_year(timing::Source& source, int year) {
    std::vector<ScheduleRow> rows;
    for (const auto& event : source.event_schedule(year)) {
        if (event.is_testing)
            continue;
        rows.push_back({event.RoundNumber, event.EventName, date_text(event.EventDate),
                        event.Country, event.EventFormat});
    }
    return rows;
}

std::vector<ScheduleRow> load_race_weekends(timing::LazySource& source, int year) {
    source.enable_cache();
    return get_race_weekends_by_year(source.source(), year);
}

void list_rounds(timing::Source& source, int year, const Reporter& report) {
    const auto events = source.event_schedule(year);
    report_line(report, "F1 Schedule " + std::to_string(year));
    for (const auto& event : events)
        report_event(report, event);
}

void list_sprints(timing::Source& source, int year, const Reporter& report) {
    const auto events = source.event_schedule(year);
    report_line(report, "F1 Sprint Races " + std::to_string(year));
    const std::string format = timing::sprint_format(year);
    bool any = false;
    for (const auto& event : events) {
        if (event.EventFormat != format)
            continue;
        report_event(report, event);
        any = true;
    }
    if (!any)
        report_line(report, "No sprint races found for " + std::to_string(year) + ".");
}

}  // namespace tarvella
