/*
 * Adapts the season simulator to the Source interface. event_schedule lists a season's calendar
 * events, and load_session refuses sessions the round does not hold, then builds the weekend and a
 * plan for it. It fills a new Session with event and driver details, lets render_session write
 * into it, and copies the plan's results, status, messages and weather on top. The returned
 * session is shared and const, so callers cannot change it.
 */
#include "timing/demo/demo_source.h"

#include "timing/demo/sim.h"
#include "timing/demo/world.h"
#include "timing/session_kind.h"

namespace tarvella::timing::demo {

// Keeps only the ScheduleEvent part of each calendar entry, in calendar order.
std::vector<ScheduleEvent> DemoSource::event_schedule(int year) {
    std::vector<ScheduleEvent> events;
    for (const auto& e : season_calendar(year))
        events.push_back(e.event);
    return events;
}

std::shared_ptr<const Session> DemoSource::load_session(int year, int round_number,
                                                        SessionKind kind) {
    const CalendarEvent event = calendar_event(year, round_number);
    // A testing round holds none of the four kinds, so every request for it is refused.
    if (event.event.is_testing) {
        throw TimingError("Round 0 of " + std::to_string(year) +
                          " is pre-season testing, which has no " +
                          std::string(session_words(kind)));
    }
    // Any format other than "conventional" counts as a sprint weekend, "sprint_shootout" among
    // them.
    const bool sprint_weekend = event.event.EventFormat != "conventional";
    if ((kind == SessionKind::Sprint || kind == SessionKind::SprintQualifying) && !sprint_weekend) {
        throw TimingError("The " + std::to_string(year) + " round " + std::to_string(round_number) +
                          " (" + event.event.EventName +
                          ") is not a sprint weekend, so it has no " +
                          std::string(session_words(kind)));
    }

    const Weekend weekend = make_weekend(year, round_number);
    // Qualifying kinds and the rest (race, sprint) go to different planners, both giving a
    // SessionPlan.
    const SessionPlan plan =
        is_qualifying(kind) ? plan_qualifying(weekend, kind) : plan_race(weekend, kind);
    auto session = std::make_shared<Session>();
    session->year = year;
    session->kind = kind;
    switch (kind) {
        case SessionKind::Race:
            session->name = "Race";
            break;
        case SessionKind::Sprint:
            session->name = "Sprint";
            break;
        case SessionKind::Qualifying:
            session->name = "Qualifying";
            break;
        case SessionKind::SprintQualifying:
            // The same kind gets one of two names, chosen by the event's format.
            session->name = event.event.EventFormat == "sprint_shootout" ? "Sprint Shootout"
                                                                         : "Sprint Qualifying";
            break;
    }

    const ScheduleEvent& e = event.event;
    session->event.EventName = e.EventName;
    session->event.RoundNumber = e.RoundNumber;
    session->event.Location = e.Location;
    session->event.Country = e.Country;
    session->event.EventDate = e.EventDate;
    session->event.EventFormat = e.EventFormat;
    session->event.is_testing = e.is_testing;

    const auto& team_list = teams();
    for (const DriverInfo& d : plan.drivers) {
        session->driver_numbers.push_back(d.number);
        DriverRecord record;
        record.DriverNumber = d.number;
        record.Abbreviation = d.code;
        record.FullName = d.full_name;
        // d.team indexes teams() directly, so every planned driver's team must be a valid index
        // there.
        record.TeamName = team_list[static_cast<std::size_t>(d.team)].name;
        record.TeamColor = team_list[static_cast<std::size_t>(d.team)].color;
        session->drivers.push_back(record);
    }
    // render_session writes into the session as built so far; the plan's fields below are assigned
    // after it returns.
    render_session(weekend, plan, kind, *session);
    session->results = plan.results;
    session->track_status = plan.status;
    session->race_control_messages = plan.race_control;
    session->weather = plan.weather;
    session->circuit_info.rotation = weekend.circuit->rotation;
    session->segment_starts = plan.segment_starts;
    return session;
}

}  // namespace tarvella::timing::demo
