#pragma once
// Building the tower table while the race record is built, and its place in
// the computed-data file (docs/computed-data-format.md, "Tower table"). No Qt.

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

void write_tower_table(container::PayloadWriter& w, const TowerTable& table);
// Throws container::MalformedPayload on damage.
TowerTable read_tower_table(container::PayloadReader& r);

}  // namespace tarvella
