#pragma once
// A season's Index.json: its race weekends as schedule events, and the folder
// ("Path") of each session. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/source.h"

namespace tarvella::timing::archive {

struct IndexSession {
    std::string Name;                   // "Race", "Qualifying", "Sprint", "Sprint Shootout", ...
    std::string Type;                   // "Race", "Qualifying", "Practice"
    std::string Path;                   // "2025/2025-05-04_Miami_Grand_Prix/2025-05-03_Sprint/"
    std::optional<DateTime> StartDate;  // local wall time
};

struct IndexMeeting {
    ScheduleEvent event;
    std::vector<IndexSession> sessions;  // only those that were archived (with a Path)
};

// Throws TimingError("... season index ...") when the text is not a season
// index. Meetings in calendar order (by their first session; index order on ties).
std::vector<IndexMeeting> parse_season_index(std::string_view text);

// The session of a weekend: the race, the sprint race, qualifying, or sprint
// qualifying (the sprint shootout in its season).
std::optional<IndexSession> find_session(const IndexMeeting& meeting, SessionKind kind);

}  // namespace tarvella::timing::archive
