#pragma once
// The race record's per-lap table: who was where each time the leader crossed
// the line, and where frame 0 lies on the session's clock. Computed once while
// the record is built (one look at the front car of each frame) and stored
// with it, so that charts and per-lap views never walk the frames. No Qt.

#include <string>
#include <vector>

namespace tarvella {

struct Frame;

// One crossing of the line by the leader.
struct LeaderCrossing {
    int completed_lap = 0;  // laps the leader has completed here; 0 = the start
    int frame = 0;          // first frame with that many laps completed
    double time = 0;        // seconds on the frames' clock
    // Cars still in the race at that frame, in running order (a lapped car
    // behind every car on the lead lap); retired cars are left out.
    std::vector<std::string> order;

    friend bool operator==(const LeaderCrossing&, const LeaderCrossing&) = default;
};

struct LapSummary {
    // Session time (seconds since the session start) of frame 0; lap times and
    // pit times from the session's laps are moved onto the frames' clock by it.
    double session_time_origin = 0;
    // In lap order: the start, then one crossing per completed leader lap, the
    // last when the leader took the flag.
    std::vector<LeaderCrossing> crossings;

    friend bool operator==(const LapSummary&, const LapSummary&) = default;
};

// The crossings of a finished record's frames: the start, every frame on which
// the front car's lap grows, and the first frame on which the front car has
// finished. O(frames), reading only each frame's front entry, plus the running
// order at each crossing.
std::vector<LeaderCrossing> leader_crossings(const std::vector<Frame>& frames);

// The same crossings found a frame at a time, the frames handed in order
// from frame 0 (a record built a stretch at a time).
class LeaderCrossingScan {
  public:
    void extend(const Frame& frame);
    const std::vector<LeaderCrossing>& crossings() const { return crossings_; }

  private:
    int frames_ = 0;     // frames scanned
    int completed_ = 0;  // laps the leader had completed at the last crossing
    std::vector<LeaderCrossing> crossings_;
};

}  // namespace tarvella
