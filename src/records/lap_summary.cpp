#include "records/lap_summary.h"

#include <algorithm>

#include "records/race_record.h"

namespace tarvella {

namespace {

LeaderCrossing crossing_at(const Frame& frame, std::size_t i, int completed) {
    LeaderCrossing crossing;
    crossing.completed_lap = completed;
    crossing.frame = static_cast<int>(i);
    crossing.time = frame.t;
    for (const DriverEntry& entry : frame.drivers) {
        if (entry.state != CarState::Out)
            crossing.order.push_back(entry.code.str());
    }
    return crossing;
}

}  // namespace

int leader_completed_laps(const Frame& frame) {
    if (!frame.drivers.empty() && frame.drivers.front().state == CarState::Finished)
        return frame.drivers.front().lap;
    return leader_lap(frame) - 1;
}

LeaderCrossingScan::LeaderCrossingScan(const std::vector<LeaderCrossing>& crossings, int frames,
                                       int completed_at_start)
    : frames_(frames),
      completed_(crossings.size() > 1 ? crossings.back().completed_lap
                                      : std::max(0, completed_at_start)) {}

void LeaderCrossingScan::add(const Frame& frame, std::vector<LeaderCrossing>& crossings) {
    const auto i = static_cast<std::size_t>(frames_++);
    if (i == 0) {
        completed_ = std::max(0, leader_completed_laps(frame));
        crossings.push_back(crossing_at(frame, 0, 0));
        return;
    }
    const int now = leader_completed_laps(frame);
    // A lap count never goes back: the leader changing hands on the line
    // or a finished leader does not make a crossing twice.
    if (now > completed_) {
        completed_ = now;
        crossings.push_back(crossing_at(frame, i, now));
    }
}

std::vector<LeaderCrossing> leader_crossings(const std::vector<Frame>& frames) {
    std::vector<LeaderCrossing> crossings;
    LeaderCrossingScan scan;
    for (const Frame& frame : frames)
        scan.add(frame, crossings);
    return crossings;
}

}  // namespace tarvella
