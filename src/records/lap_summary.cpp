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

LeaderCrossing crossing_at(const std::vector<Frame>& frames, std::size_t i, int completed) {
    LeaderCrossing crossing;
    crossing.completed_lap = completed;
    crossing.frame = static_cast<int>(i);
    crossing.time = frames[i].t;
    for (const DriverEntry& entry : frames[i].drivers) {
        if (entry.state != CarState::Out)
            crossing.order.push_back(entry.code.str());
    }
    return crossing;
}

}  // namespace

std::vector<LeaderCrossing> leader_crossings(const std::vector<Frame>& frames) {
    std::vector<LeaderCrossing> crossings;
    if (frames.empty())
        return crossings;
    int completed = std::max(0, completed_laps(frames.front()));
    crossings.push_back(crossing_at(frames, 0, 0));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int now = completed_laps(frames[i]);
        // A lap count never goes back: the leader changing hands on the line
        // or a finished leader does not make a crossing twice.
        if (now > completed) {
            completed = now;
            crossings.push_back(crossing_at(frames, i, now));
        }
    }
    return crossings;
}

}  // namespace tarvella
