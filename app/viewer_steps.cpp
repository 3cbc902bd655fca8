/*
 * Builds the viewer's fixed texts from a loaded session: the loading and loaded log lines, the
 * window titles, and the banner's SessionInfo with its formatted date. Each function reads only
 * its arguments, and any absent event field becomes empty text through value_or.
 */
#include "app/viewer.h"

#include <array>
#include <cstdio>

namespace tarvella {

namespace {

std::string event_name(const timing::Session& session) {
    return session.event.EventName.value_or("");
}

}  // namespace

std::string loading_session_line(int year, int round_number, SessionKind kind) {
    return "Loading F1 " + std::to_string(year) + " Round " + std::to_string(round_number) +
           " Session '" + std::string(identifier(kind)) + "'";
}

std::string loaded_session_line(const timing::Session& session, SessionKind kind) {
    return "Loaded session: " + event_name(session) + " - " +
           std::to_string(session.event.RoundNumber) + " - " + std::string(identifier(kind));
}

std::string format_event_date(const std::optional<timing::DateTime>& date) {
    if (!date)
        return "";
    // English month names whatever the locale: the banner text is fixed.
    static constexpr std::array<const char*, 12> months = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Keeps the months index in range; an impossible month gives an empty date, the same as a
    // missing one.
    if (date->month < 1 || date->month > 12)
        return "";
    // The day is padded to two digits and the year to four, so day 6, month 7, year 2025 gives
    // 'July 06, 2025'.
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
    // Year and round come from the caller rather than the session, so the banner shows the round
    // that was asked for.
    info.year = year;
    info.round = round_number;
    info.date = format_event_date(session.event.EventDate);
    return info;
}

std::string race_title(const timing::Session& session, SessionKind kind) {
    // Every kind except Sprint, qualifying kinds included, is titled 'Race'.
    return event_name(session) + " - " + (kind == SessionKind::Sprint ? "Sprint" : "Race");
}

std::string qualifying_title(const timing::Session& session, SessionKind kind) {
    return event_name(session) + " - " +
           (kind == SessionKind::SprintQualifying ? "Sprint Qualifying" : "Qualifying Results");
}

}  // namespace tarvella
