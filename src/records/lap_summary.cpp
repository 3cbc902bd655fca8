#include "records/lap_summary.h"

#include <algorithm>

#include "records/race_record.h"

namespace tarvella {

namespace {

// Laps the front car has completed: a finished leader has completed the lap it
// is on, a running one the laps before it.
int completed_laps(const Frame& frame) {
    if (!frame.drivers.empty() && frame.drivers.front().state == CarState::Finished)
        return frame.drivers.front().lap;
    return leader_lap(frame) - 1;
}

LeaderCrossing crossing_at(const Frame& frame, int i, int completed) {
    LeaderCrossing crossing;
    crossing.completed_lap = completed;
    crossing.frame = i;
    crossing.time = frame.t;
    for (const DriverEntry& entry : frame.drivers) {
        if (entry.state != CarState::Out)
            crossing.order.push_back(entry.code.str());
    }
    return crossing;
}

}  // namespace

void LeaderCrossingScan::extend(const Frame& frame) {
    const int i = frames_++;
    const int now = completed_laps(frame);
    if (i == 0) {
        completed_ = std::max(0, now);
        crossings_.push_back(crossing_at(frame, 0, 0));
    } else if (now > completed_) {
        // A lap count never goes back: the leader changing hands on the line
        // or a finished leader does not make a crossing twice.
        completed_ = now;
        crossings_.push_back(crossing_at(frame, i, now));
    }
}

std::vector<LeaderCrossing> leader_crossings(const std::vector<Frame>& frames) {
    LeaderCrossingScan scan;
    for (const Frame& frame : frames)
        scan.extend(frame);
    return scan.crossings();
}

}  // namespace tarvella
