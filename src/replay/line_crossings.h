#pragma once
// When the leader crossed the line, for the broadcast delay's sync key: the
// frames at which the car in front completed a lap, from the record's lap
// summary (records/lap_summary.h), which a live record grows as it grows;
// no frame is read. No Qt.

#include <vector>

namespace tarvella {

class RaceReplay;

// Times in seconds since the replay's first frame (frame index / FPS) of the
// leader's line crossings at frames in (first_frame, last_frame] (the start
// is none), ascending. The range is clamped into the replay.
std::vector<double> leader_line_crossings(const RaceReplay& replay, int first_frame,
                                          int last_frame);

}  // namespace tarvella
