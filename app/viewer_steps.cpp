#include "app/viewer.h"

#include <array>
#include <cstdio>
#include <exception>
#include <iostream>

namespace tarvella {

namespace {

std::string event_name(const timing::Session& session) {
    return session.event.EventName.value_or("");
}

}  // namespace

std::string loaded_session_line(const timing::Session& session, const std::string& session_type) {
    return "Loaded session: " + event_name(session) + " - " +
           std::to_string(session.event.RoundNumber) + " - " + session_type;
}

std::string format_event_date(const std::optional<timing::DateTime>& date) {
    if (!date)
        return "";
    // English month names whatever the locale: the banner text is fixed.
    static constexpr std::array<const char*, 12> months = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    if (date->month < 1 || date->month > 12)
        return "";
    char day[8];
    std::snprintf(day, sizeof day, "%02d", date->day);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", date->year);
    return std::string(months[static_cast<std::size_t>(date->month - 1)]) + " " + day + ", " + year;
}

SessionInfo make_session_info(const timing::Session& session, int year, int round_number) {
    SessionInfo info;
    info.event_name = event_name(session);
    info.circuit_name = session.event.Location.value_or("");
    info.country = session.event.Country.value_or("");
    info.year = year;
    info.round = round_number;
    info.date = format_event_date(session.event.EventDate);
    return info;
}

std::string race_title(const timing::Session& session, const std::string& session_type) {
    return event_name(session) + " - " + (session_type == "S" ? "Sprint" : "Race");
}

std::string qualifying_title(const timing::Session& session, const std::string& session_type) {
    return event_name(session) + " - " +
           (session_type == "SQ" ? "Sprint Qualifying" : "Qualifying Results");
}

std::optional<timing::Telemetry> choose_reference_lap(
    const timing::Session& session,
    const std::function<std::shared_ptr<const timing::Session>()>& load_qualifying) {
    // The qualifying lap is preferred: its DRS column marks the DRS zones.
    std::optional<timing::Telemetry> lap;
    try {
        std::cout << "Attempting to load qualifying session for track layout..." << std::endl;
        const std::shared_ptr<const timing::Session> quali = load_qualifying();
        if (quali && !quali->laps.empty()) {
            if (const auto fastest = quali->fastest_lap()) {
                const timing::Telemetry& telemetry = quali->telemetry(*fastest);
                if (telemetry.has_column("DRS")) {
                    lap = telemetry;
                    std::cout << "Using qualifying lap from driver " << quali->laps[*fastest].Driver
                              << " for DRS Zones" << std::endl;
                }
            }
        }
    } catch (const std::exception& e) {
        std::cout << "Could not load qualifying session: " << e.what() << std::endl;
        lap.reset();
    }
    if (lap)
        return lap;

    if (const auto fastest = session.fastest_lap()) {
        std::cout << "Using fastest race lap (DRS detection may use speed-based fallback)"
                  << std::endl;
        return session.telemetry(*fastest);
    }
    std::cout << "Error: No valid laps found in session" << std::endl;
    return std::nullopt;
}

}  // namespace tarvella
