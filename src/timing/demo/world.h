#pragma once
// The demo's invented world: venues, teams, drivers and the season calendars.
// Every name here is made up.

#include <string>
#include <vector>

#include "timing/demo/circuit.h"
#include "timing/source.h"

namespace tarvella::timing::demo {

constexpr int first_season = 2010;
constexpr int current_season = 2025;

struct Venue {
    const char* event_name;
    const char* location;
    const char* country;
    CircuitCharacter character;  // what its circuit is like
};

// Fixed list; a venue's index also seeds its circuit.
const std::vector<Venue>& venues();

struct TeamInfo {
    const char* name;
    const char* color;  // "#RRGGBB"
};
const std::vector<TeamInfo>& teams();  // ten teams

struct DriverInfo {
    std::string number;
    std::string code;
    std::string full_name;
    int team = 0;               // index into teams()
    double pace = 0.0;          // seconds a lap slower than the quickest car-and-driver
    double consistency = 0.15;  // sd of lap-time noise, seconds
};

// The twenty drivers of a season, stable through it.
std::vector<DriverInfo> season_lineup(int year);

struct CalendarEvent {
    ScheduleEvent event;
    int venue = 0;  // index into venues()
};

// Events in calendar order, the testing event (round 0) first.
// Throws TimingError for a season outside first_season..current_season.
std::vector<CalendarEvent> season_calendar(int year);

// The event of a round; throws TimingError naming the season and round.
CalendarEvent calendar_event(int year, int round_number);

// Day of the week of a day count from days_from_civil (civil_date.h).
int weekday(long days);  // 0 = Sunday

}  // namespace tarvella::timing::demo
