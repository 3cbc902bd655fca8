#include "timing/demo/demo_source.h"

#include "timing/demo/sim.h"
#include "timing/demo/world.h"
#include "timing/session_kind.h"

namespace tarvella::timing::demo {

std::vector<ScheduleEvent> DemoSource::event_schedule(int year) {
    std::vector<ScheduleEvent> events;
    for (const auto& e : season_calendar(year))
        events.push_back(e.event);
    return events;
}

std::shared_ptr<const Session> DemoSource::load_session(int year, int round_number,
                                                        const std::string& identifier) {
    if (identifier != "R" && identifier != "S" && identifier != "Q" && identifier != "SQ") {
        throw TimingError("Unknown session identifier '" + identifier +
                          "' (expected \"R\", \"S\", \"Q\" or \"SQ\")");
    }
    const CalendarEvent event = calendar_event(year, round_number);
    if (event.event.is_testing) {
        throw TimingError("Round 0 of " + std::to_string(year) +
                          " is pre-season testing, which has no " +
                          std::string(session_words(*session_kind_from_identifier(identifier))));
    }
    const bool sprint_weekend = event.event.EventFormat != "conventional";
    if ((identifier == "S" || identifier == "SQ") && !sprint_weekend) {
        throw TimingError("The " + std::to_string(year) + " round " + std::to_string(round_number) +
                          " (" + event.event.EventName +
                          ") is not a sprint weekend, so it has no " +
                          std::string(session_words(*session_kind_from_identifier(identifier))));
    }

    const Weekend weekend = make_weekend(year, round_number);
    const SessionPlan plan = identifier == "R" || identifier == "S"
                                 ? plan_race(weekend, identifier)
                                 : plan_qualifying(weekend, identifier);
    auto session = std::make_shared<Session>();
    session->year = year;
    session->identifier = identifier;
    if (identifier == "R")
        session->name = "Race";
    else if (identifier == "S")
        session->name = "Sprint";
    else if (identifier == "Q")
        session->name = "Qualifying";
    else
        session->name =
            event.event.EventFormat == "sprint_shootout" ? "Sprint Shootout" : "Sprint Qualifying";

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
        record.TeamName = team_list[static_cast<std::size_t>(d.team)].name;
        record.TeamColor = team_list[static_cast<std::size_t>(d.team)].color;
        session->drivers.push_back(record);
    }
    render_session(weekend, plan, identifier, *session);
    session->results = plan.results;
    session->track_status = plan.status;
    session->race_control_messages = plan.race_control;
    session->weather = plan.weather;
    session->circuit_info.rotation = weekend.circuit->rotation;
    session->segment_starts = plan.segment_starts;
    return session;
}

}  // namespace tarvella::timing::demo
