#include "replay/line_crossings.h"

#include <algorithm>

#include "replay/race_replay.h"

namespace tarvella {

std::vector<double> leader_line_crossings(const RaceReplay& replay, int first_frame,
                                          int last_frame) {
    // The record's per-lap table, which a live record grows with its frames.
    std::vector<double> times;
    for (const LeaderCrossing& crossing : replay.record().lap_summary.crossings) {
        if (crossing.completed_lap > 0 && crossing.frame > first_frame &&
            crossing.frame <= last_frame && crossing.frame < replay.frame_count())
            times.push_back(static_cast<double>(crossing.frame) / FPS);
    }
    return times;
}

}  // namespace tarvella
