#pragma once
// A season's race weekends, and the listings printed for --list-rounds and
// --list-sprints, from the timing source the caller hands in (with its
// download cache already enabled).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/reporter.h"
#include "timing/lazy_source.h"
#include "timing/source.h"

namespace tarvella {

struct ScheduleRow {
    int round_number = 0;
    std::string event_name;
    std::string date;  // "YYYY-MM-DD"
    std::string country;
    std::string type;                               // EventFormat
    std::vector<timing::ScheduleSession> sessions;  // with their times, where the source has them
};

// "Live now": a session the viewer replays that is running, or starts
// within LIVE_NOW_LEAD_SECONDS, by the schedule's times. A session without
// an end time is taken to run SESSION_ASSUMED_SECONDS.
inline constexpr std::int64_t LIVE_NOW_LEAD_SECONDS = 15 * 60;
inline constexpr std::int64_t SESSION_ASSUMED_SECONDS = 3 * 60 * 60;

enum class LiveNowState { NotLive, StartsSoon, Running };

// Where `session` stands at `now` (seconds since 1970 UTC); NotLive without
// a start time.
LiveNowState live_now_state(const timing::ScheduleSession& session, std::int64_t now);

struct LiveNowEntry {
    int round_number = 0;
    std::string event_name;
    SessionKind kind = SessionKind::Race;
    LiveNowState state = LiveNowState::Running;
    std::int64_t start_utc = 0;
};

// The weekends' session that runs at `now` or starts soonest within the
// lead (a running one first); only sessions the viewer replays.
std::optional<LiveNowEntry> live_now(const std::vector<ScheduleRow>& weekends, std::int64_t now);
// The pickers' entry: "Live now: Miami Grand Prix - Sprint", or
// "Live now: Miami Grand Prix - Sprint (starts in 12 min)".
std::string live_now_label(const LiveNowEntry& entry, std::int64_t now);

// The season's weekends, testing left out. Throws timing::TimingError.
std::vector<ScheduleRow> get_race_weekends_by_year(timing::Source& source, int year);
// The pickers' read: the source's download cache enabled, then
// get_race_weekends_by_year. Throws what either throws.
std::vector<ScheduleRow> load_race_weekends(timing::LazySource& source, int year);
// "F1 Schedule {year}", then "{round}: {event}" for every event, testing included.
void list_rounds(timing::Source& source, int year, const Reporter& report = {});
// "F1 Sprint Races {year}", then the season's sprint weekends, or
// "No sprint races found for {year}.".
void list_sprints(timing::Source& source, int year, const Reporter& report = {});

}  // namespace tarvella
