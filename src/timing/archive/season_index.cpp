/*
 * Reads a season's index JSON into meetings and looks up one session of a meeting by kind. Each
 * meeting holds its schedule event and its archived sessions. parse_season_index walks every
 * meeting's sessions once. It turns each local start into a DateTime used for ordering and, with
 * the session's GMT offset, into UTC seconds for the schedule. The sprint and race predicates
 * below serve both that walk and find_session. Meetings come back sorted by their earliest session
 * start, through a stable sort over their indices.
 */
#include "timing/archive/season_index.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "timing/archive/stream_format.h"

namespace tarvella::timing::archive {

namespace {

using nlohmann::json;

// Empty when the key is missing or holds anything but a string, so a number stored under "Name"
// reads as "".
std::string text_of(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Needs at least year, month and day; when the text stops after the date, as "2025-05-03" does,
// hour and minute keep DateTime's defaults.
std::optional<DateTime> parse_local_date(const std::string& text) {
    DateTime date;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d", &date.year, &date.month, &date.day, &date.hour,
                    &date.minute) < 3)
        return std::nullopt;
    return date;
}

// "2025-05-03T12:00:00" local with its offset "-04:00:00" as seconds since
// 1970 UTC; absent when either is unreadable.
std::optional<std::int64_t> utc_seconds(const std::string& local, const std::string& offset) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Seconds may be missing: "2025-05-03T12:00" scans five fields and counts its seconds as 0.
    if (std::sscanf(local.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec) < 5)
        return std::nullopt;
    int oh = 0, om = 0;
    const bool behind = !offset.empty() && offset.front() == '-';
    // The pointer skips one leading sign character, so "-04:00:00" scans oh 4 and om 0; its
    // seconds field is not read.
    if (std::sscanf(offset.c_str() + (behind || (!offset.empty() && offset.front() == '+')),
                    "%d:%d", &oh, &om) != 2)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month(mo),
                                          std::chrono::day(d)};
    if (!day.ok())
        return std::nullopt;
    const std::int64_t days = std::chrono::sys_days{day}.time_since_epoch().count();
    // Worked example: 12:00 local with "-04:00:00" gives offset_seconds -14400, so 43200 + 14400
    // seconds are added to the day's start, which is 16:00 UTC.
    const std::int64_t offset_seconds = (behind ? -1 : 1) * (oh * 3600 + om * 60);
    return days * 86400 + h * 3600 + mi * 60 + sec - offset_seconds;
}

// Declared here for the session loop below; its definition follows parse_season_index in a second
// unnamed namespace.
bool is_session_of_kind(const IndexSession& s, SessionKind kind);

bool is_sprint_race(const IndexSession& s) {
    // Two namings of a sprint race are accepted: a session named "Sprint", or one named "Sprint
    // Qualifying" whose type is "Race".
    return s.Name == "Sprint" || (s.Name == "Sprint Qualifying" && s.Type == "Race");
}
bool is_sprint_qualifying(const IndexSession& s) {
    return s.Name == "Sprint Shootout" || (s.Name == "Sprint Qualifying" && s.Type == "Qualifying");
}

// Only archived sessions are passed in, so a sprint that was never archived does not make the
// event a sprint event. The sprint format's name comes from sprint_format for the year.
std::string event_format(int year, bool testing, const std::vector<IndexSession>& sessions) {
    if (testing)
        return "testing";
    const bool sprint = std::any_of(sessions.begin(), sessions.end(), [](const IndexSession& s) {
        return is_sprint_race(s) || is_sprint_qualifying(s);
    });
    return sprint ? sprint_format(year) : "conventional";
}

// False when either date is absent, so an undated session never counts as earlier or later than
// another.
bool before(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    if (!a || !b)
        return false;
    return std::tie(a->year, a->month, a->day, a->hour, a->minute) <
           std::tie(b->year, b->month, b->day, b->hour, b->minute);
}

}  // namespace

std::vector<IndexMeeting> parse_season_index(std::string_view text) {
    // Parsing without exceptions yields a discarded value for malformed text, and that is reported
    // as a TimingError below.
    const json index = json::parse(strip_bom(text), nullptr, false);
    if (index.is_discarded() || !index.is_object() || !index.contains("Meetings") ||
        !index["Meetings"].is_array())
        throw TimingError("The archive's season index is not readable (no \"Meetings\" list)");
    const int year = index.value("Year", 0);
    std::vector<IndexMeeting> meetings;
    std::vector<std::optional<DateTime>> first_dates;
    for (const json& m : index["Meetings"]) {
        if (!m.is_object())
            continue;
        IndexMeeting meeting;
        std::optional<DateTime> first, last;
        // A meeting without "Sessions" iterates an empty array and so gets no sessions.
        for (const json& s : m.value("Sessions", json::array())) {
            if (!s.is_object())
                continue;
            IndexSession session{text_of(s, "Name"), text_of(s, "Type"), text_of(s, "Path"),
                                 parse_local_date(text_of(s, "StartDate"))};
            // While first is still unset it takes this session's date even when that date is
            // absent, so a later dated session can still fill it.
            if (!first || before(session.StartDate, first))
                first = session.StartDate;
            if (!last || before(last, session.StartDate))
                last = session.StartDate;
            // Both times use the session's own GmtOffset. The kind stays empty for sessions that
            // none of the kinds below match, such as practice.
            ScheduleSession times{session.Name, std::nullopt,
                                  utc_seconds(text_of(s, "StartDate"), text_of(s, "GmtOffset")),
                                  utc_seconds(text_of(s, "EndDate"), text_of(s, "GmtOffset"))};
            for (const SessionKind kind : {SessionKind::Race, SessionKind::Sprint,
                                           SessionKind::Qualifying, SessionKind::SprintQualifying})
                if (is_session_of_kind(session, kind))
                    times.kind = kind;
            // Every session, archived or not, goes into the schedule event.
            meeting.event.sessions.push_back(std::move(times));
            if (!session.Path.empty())  // not archived (cancelled or not yet run)
                meeting.sessions.push_back(std::move(session));
        }
        ScheduleEvent& e = meeting.event;
        e.EventName = text_of(m, "Name");
        e.Location = text_of(m, "Location");
        if (m.contains("Country") && m["Country"].is_object())
            e.Country = text_of(m["Country"], "Name");
        // A meeting counts as testing when its name contains "Test"; testing always gets round 0,
        // whatever "Number" says.
        e.is_testing = e.EventName.find("Test") != std::string::npos;
        e.RoundNumber = e.is_testing ? 0 : m.value("Number", 0);
        if (last)
            e.EventDate = *last;
        // EventDate is the latest session's local start; a meeting with no dated session keeps the
        // default.
        e.EventFormat = event_format(year, e.is_testing, meeting.sessions);
        meetings.push_back(std::move(meeting));
        first_dates.push_back(first);
    }
    // Indices are sorted rather than meetings so that first_dates, which was pushed in step with
    // meetings, stays aligned.
    std::vector<std::size_t> order(meetings.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so meetings with equal first starts keep their index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return before(first_dates[a], first_dates[b]);
    });
    std::vector<IndexMeeting> sorted;
    for (std::size_t i : order)
        sorted.push_back(std::move(meetings[i]));
    return sorted;
}

namespace {

bool is_session_of_kind(const IndexSession& s, SessionKind kind) {
    switch (kind) {
        case SessionKind::Race:
            return s.Name == "Race" && s.Type == "Race";
        case SessionKind::Qualifying:
            return s.Name == "Qualifying";
        case SessionKind::Sprint:
            return is_sprint_race(s);
        case SessionKind::SprintQualifying:
            return is_sprint_qualifying(s);
    }
    return false;
}

}  // namespace

// Returns a copy of the first archived session of that kind. Sessions without a Path were dropped
// while parsing, so a cancelled session is never found.
std::optional<IndexSession> find_session(const IndexMeeting& meeting, SessionKind kind) {
    for (const IndexSession& s : meeting.sessions) {
        if (is_session_of_kind(s, kind))
            return s;
    }
    return std::nullopt;
}

}  // namespace tarvella::timing::archive
