/*
 * Turns a timing source's event schedule into weekend rows and printed listings, and picks the
 * "live now" session from those rows. live_now runs live_now_state over every session of every
 * weekend and keeps the best-ranked one, and live_now_label then words that entry against the same
 * clock value. load_race_weekends enables the source's download cache before
 * get_race_weekends_by_year reads the schedule through it. All times here are whole seconds since
 * 1970 UTC.
 */
#include "records/schedule.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tarvella {
namespace {

std::string date_text(const timing::DateTime& date) {
    char text[32];
    // Zero-padded fields, so year 2024, month 5, day 3 gives "2024-05-03"; snprintf truncates
    // rather than overruns should a field be wider than expected.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

void report_event(const Reporter& report, const timing::ScheduleEvent& event) {
    report_line(report, std::to_string(event.RoundNumber) + ": " + event.EventName);
}

}  // namespace

LiveNowState live_now_state(const timing::ScheduleSession& session, std::int64_t now) {
    if (!session.start_utc)
        return LiveNowState::NotLive;
    const std::int64_t start = *session.start_utc;
    // The window is half-open: at now == end the session is no longer Running. A start of 1000
    // with no end time runs until 1000 + SESSION_ASSUMED_SECONDS.
    const std::int64_t end = session.end_utc.value_or(start + SESSION_ASSUMED_SECONDS);
    if (now >= start && now < end)
        return LiveNowState::Running;
    // Only before the start and within the lead: with a 900-second lead, start 1000 and now 100 is
    // StartsSoon, now 99 is NotLive.
    if (now < start && start - now <= LIVE_NOW_LEAD_SECONDS)
        return LiveNowState::StartsSoon;
    return LiveNowState::NotLive;
}

std::optional<LiveNowEntry> live_now(const std::vector<ScheduleRow>& weekends, std::int64_t now) {
    std::optional<LiveNowEntry> best;
    for (const auto& weekend : weekends) {
        for (const auto& session : weekend.sessions) {
            const LiveNowState state = live_now_state(session, now);
            // A live session without a kind cannot fill an entry, so it is passed over; start_utc
            // is present here because live_now_state gives NotLive without it.
            if (state == LiveNowState::NotLive || !session.kind)
                continue;
            const LiveNowEntry entry{weekend.round_number, weekend.event_name, *session.kind, state,
                                     *session.start_utc};
            // Running ranks 0 and StartsSoon 1, then the earlier start wins; the strict < keeps
            // the first one met among equal ranks.
            const auto rank = [](const LiveNowEntry& e) {
                return std::pair(e.state == LiveNowState::Running ? 0 : 1, e.start_utc);
            };
            if (!best || rank(entry) < rank(*best))
                best = entry;
        }
    }
    return best;
}

std::string live_now_label(const LiveNowEntry& entry, std::int64_t now) {
    std::string label =
        "Live now: " + entry.event_name + " - " + std::string(session_label(entry.kind));
    if (entry.state == LiveNowState::StartsSoon) {
        // Rounds up to whole minutes, at least one: 61 seconds away gives (61 + 59) / 60 = 2, and
        // 1 second away gives 1.
        const std::int64_t minutes = std::max<std::int64_t>(1, (entry.start_utc - now + 59) / 60);
        label += " (starts in " + std::to_string(minutes) + " min)";
    }
    return label;
}

std::vector<ScheduleRow> get_race_weekends_by_year(timing::Source& source, int year) {
    std::vector<ScheduleRow> rows;
    for (const auto& event : source.event_schedule(year)) {
        if (event.is_testing)
            continue;
        rows.push_back({event.RoundNumber, event.EventName, date_text(event.EventDate),
                        event.Country, event.EventFormat, event.sessions});
    }
    return rows;
}

std::vector<ScheduleRow> load_race_weekends(timing::LazySource& source, int year) {
    // Enabled first, so that the schedule read below goes through the download cache.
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
        // A sprint weekend is one whose EventFormat equals the format name timing::sprint_format
        // gives for that year; `any` decides whether the "No sprint races" line follows.
        if (event.EventFormat != format)
            continue;
        report_event(report, event);
        any = true;
    }
    if (!any)
        report_line(report, "No sprint races found for " + std::to_string(year) + ".");
}

}  // namespace tarvella
