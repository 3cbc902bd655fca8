#pragma once
// Building the tower table while the race record is built, and its place in
// the computed-data file (docs/computed-data-format.md, "Tower table"). No Qt.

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

// The same table built while the frames are: the session's part at once,
// then the frames handed in order from frame 0, a frame at a time.
class TowerTableBuilder {
  public:
    TowerTableBuilder(const timing::Session& session, double origin, double mark_spacing = 50);
    void extend(const Frame& frame);
    TowerTable finish() &&;

  private:
    // What the marks of one car remember between frames.
    struct Last {
        double t = 0;
        double progress = 0;
        bool seen = false;
        TowerDriver* driver = nullptr;  // in drivers_
    };
    double mark_spacing_;
    bool first_frame_ = true;
    std::map<std::string, TowerDriver> drivers_;
    std::map<DriverCode, Last> last_;
};

void write_tower_table(container::PayloadWriter& w, const TowerTable& table);
// Throws container::MalformedPayload on damage.
TowerTable read_tower_table(container::PayloadReader& r);

}  // namespace tarvella
