#pragma once
// Building the tower table while the race record is built, and its place in
// the computed-data file (docs/computed-data-format.md, "Tower table"). No Qt.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/computed_data_container.h"
#include "records/race_record.h"
#include "records/tower_table.h"
#include "timing/session.h"

namespace tarvella {

// From the session's laps and gaps (session times moved onto the frames'
// clock by subtracting `origin`) and one pass over the frames for the
// progress marks and the first frame's order.
TowerTable build_tower_table(const timing::Session& session, double origin,
                             const std::vector<Frame>& frames, double mark_spacing = 50);

// The same table grown with a record that grows at its end (a live session):
// the laps and gaps as the session now stands, and the marks a frame at a
// time. After every frame, a table so grown equals build_tower_table of the
// whole record and the latest session.
void refresh_tower_laps(TowerTable& table, const timing::Session& session, double origin);

// What the marks carry from one frame to the next: when each car was last
// seen, and how many frames the table has taken.
struct TowerMarksCarry {
    std::map<std::string, double, std::less<>> last_seen;
    int frames = 0;

    // For a table that took `frames` frames, each holding every car it has
    // seen (a live record's frames all hold the same cars), the last at
    // `last_frame_time`.
    static TowerMarksCarry continuing(const TowerTable& table, int frames, double last_frame_time);
};
// Frame number `carry.frames`: its cars' marks, finishes and furthest progress;
// the first frame's order gives the start positions.
void extend_tower_marks(TowerTable& table, const Frame& frame, TowerMarksCarry& carry);

void write_tower_table(container::PayloadWriter& w, const TowerTable& table);
// Throws container::MalformedPayload on damage.
TowerTable read_tower_table(container::PayloadReader& r);

}  // namespace tarvella
