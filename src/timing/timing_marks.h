#pragma once
// The colours timing screens give lap, sector and mini-sector times: overall
// best (purple), personal best (green), slower (yellow), not set (grey), and
// the pit lane for mini-sectors. Pure functions over the laps table; no Qt.
//
// A time gets its colour when it is set, against the bests set before it in
// session time, and keeps it: a personal best beaten later stays green on the
// lap it was set. A deleted lap's times are shown (slower) but never become a
// best; a missing time is NotSet.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "timing/session.h"

namespace tarvella::timing {

enum class TimingMark : std::uint8_t {
    NotSet = 0,
    Slower = 1,        // yellow
    PersonalBest = 2,  // green
    OverallBest = 3,   // purple
    PitLane = 4,       // mini-sectors driven in the pit lane
};

// The feed's mini-sector codes: 2048 slower, 2049 personal best, 2051
// overall best, 2064 pit lane; anything else (0, 2050, 2052, ...) is NotSet.
TimingMark mark_of_segment_code(int code);
int segment_code_of(TimingMark mark);

// One time to colour: who set it, which slot (sector 0-2, the lap, a
// mini-sector index...), when it was set and whether it may become a best.
struct TimedValue {
    std::string driver;
    int slot = 0;
    double set_at = 0;  // seconds, only the order matters
    double value = 0;   // seconds
    bool may_be_best = true;
};

// The mark of each value (same order as given). Values with equal set_at are
// taken in the order given. A value equal to a best counts as that best.
std::vector<TimingMark> mark_in_order(const std::vector<TimedValue>& values);

struct LapMarks {
    std::array<TimingMark, 3> sectors{};  // NotSet where the time is missing
    TimingMark lap = TimingMark::NotSet;
};

// Marks for every lap of the table (same order). A sector is set at the lap's
// start plus the sectors before it, the lap at its start plus its time; a lap
// without a start time counts as starting at LapNumber x 1000 s.
std::vector<LapMarks> mark_laps(const LapsTable& laps);

}  // namespace tarvella::timing
