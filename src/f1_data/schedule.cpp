/*
 * Reads a season's event schedule through the process-wide timing source and turns it into rows or
 * printed listings. Every entry point goes through season_events, which first points the source's
 * download cache at the configured folder and only then asks for the schedule.
 * get_race_weekends_by_year drops testing events, list_rounds prints every event, and list_sprints
 * prints only events whose format matches that year's sprint format.
 */
#include "f1_data/schedule.h"

#include <cstdio>

#include "f1_data/session_service.h"
#include "lib/reporter.h"

namespace tarvella {
namespace {

std::vector<timing::ScheduleEvent> season_events(int year) {
    enable_cache();
    return timing_source().event_schedule(year);
}

std::string date_text(const timing::DateTime& date) {
    char text[32];
    // Zero-padded fields, so year 2024, month 3, day 2 gives "2024-03-02".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

void print_event(const timing::ScheduleEvent& event) {
    print_line(std::to_string(event.RoundNumber) + ": " + event.EventName);
}

}  // namespace

std::vector<ScheduleRow> get_race_weekends_by_year(int year) {
    std::vector<ScheduleRow> rows;
    for (const auto& event : season_events(year)) {
        if (event.is_testing)
            continue;
        rows.push_back({event.RoundNumber, event.EventName, date_text(event.EventDate),
                        event.Country, event.EventFormat});
    }
    return rows;
}

void list_rounds(int year) {
    // Testing events are not filtered here, unlike in get_race_weekends_by_year.
    const auto events = season_events(year);
    print_line("F1 Schedule " + std::to_string(year));
    for (const auto& event : events)
        print_event(event);
}

void list_sprints(int year) {
    const auto events = season_events(year);
    print_line("F1 Sprint Races " + std::to_string(year));
    const std::string format = timing::sprint_format(year);
    bool any = false;
    for (const auto& event : events) {
        if (event.EventFormat != format)
            continue;
        print_event(event);
        any = true;
    }
    // Checked after the loop so the message appears only when no event matched the format.
    if (!any)
        print_line("No sprint races found for " + std::to_string(year) + ".");
}

}  // namespace tarvella
