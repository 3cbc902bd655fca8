#pragma once
// When the leader crossed the line, for the broadcast delay's sync key: the
// frames at which the lap of the car in front goes up. Reads only the frames
// asked for (a key press scans at most the longest delay). No Qt.

#include <vector>

namespace tarvella {

class RaceReplay;

// Times in seconds since the replay's first frame (frame index / FPS) of the
// frames in (first_frame, last_frame] whose leader lap is above the previous
// frame's, ascending. The range is clamped into the replay.
std::vector<double> leader_line_crossings(const RaceReplay& replay, int first_frame,
                                          int last_frame);

}  // namespace tarvella
