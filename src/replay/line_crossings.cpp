#include "replay/line_crossings.h"

#include <algorithm>

#include "replay/race_replay.h"

namespace tarvella {

std::vector<double> leader_line_crossings(const RaceReplay& replay, int first_frame,
                                          int last_frame) {
    std::vector<double> crossings;
    const int last = std::min(last_frame, replay.frame_count() - 1);
    int i = std::max(first_frame, 0);
    if (i > last)
        return crossings;
    int previous_lap = leader_lap(replay.frame(i));
    for (++i; i <= last; ++i) {
        const int lap = leader_lap(replay.frame(i));
        if (lap > previous_lap)
            crossings.push_back(static_cast<double>(i) / FPS);
        previous_lap = lap;
    }
    return crossings;
}

}  // namespace tarvella
