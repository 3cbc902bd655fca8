#pragma once
// Race progress: how far each car has come along the race, in metres, as one
// number that never decreases. It is the single definition of "ahead" for the
// running order, the gaps, the driver box and the progress bar.
//
// The service gives a lap number and a distance since that lap's start, which
// change at slightly different moments around the line. Progress is instead
// built per raw sample from the lap the sample belongs to, so lap and distance
// always change together:
//   progress = (lap - 1) x lap_length + share of the lap driven x lap_length
// where a completed lap is measured against its own length (so it ends exactly
// at lap x lap_length) and a lap the car never completed (its last, when it
// retired) against the common lap length. No Qt, no I/O, no state.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/race_record.h"

namespace tarvella::race_progress {

// One car's raw samples, joined over its laps and sorted by time.
struct CarSamples {
    const std::vector<double>* t = nullptr;     // seconds
    const std::vector<double>* lap = nullptr;   // lap number of each sample
    const std::vector<double>* dist = nullptr;  // metres since that lap's start
};

// The common lap length in metres: the median length of the laps that some car
// completed (every lap but a car's last), else the longest distance seen, at
// least 1.
double common_lap_length(const std::vector<CarSamples>& cars);

// Progress at every sample, never decreasing. `last_lap_completed` says whether
// the car's final lap ended at the line (a finisher) or part way (a retirement).
std::vector<double> sample_progress(const CarSamples& car, double lap_length,
                                    bool last_lap_completed);

// Lap number and metres into that lap for a progress value; the lap stays
// within [first_lap, last_lap] of the car.
struct LapPosition {
    int lap = 1;
    double dist = 0;  // metres, 0 <= dist <= lap_length
};
LapPosition lap_position(double progress, double lap_length, int first_lap, int last_lap);

// A result status that means the car did not finish ("Retired", "Accident",
// "Disqualified", ...). Finishers read "Finished", "+N Lap(s)" or "Lapped";
// an empty status says nothing.
bool is_retirement_status(const std::string& status);

// What happened to one car over the race, known once all its data is in.
struct CarOutcome {
    double end_time = 0;       // seconds on the frames' clock: last sample
    double stop_time = 0;      // seconds: from here on the car no longer moves on
    float final_progress = 0;  // metres at the last sample
    bool retired = false;
    // Place in the session's classification (0 = winner); absent when the
    // session has no result for the car.
    std::optional<int> classified;
};

// Car order and states for one frame at time t, from the cars' progress at
// that frame (metres, indexed like `outcomes`). Cars whose data has ended are
// Finished (they took the chequered flag) or Out (retired). Running and
// finished cars go first by progress, finished before running on a tie and
// finished among themselves in classification order (else by when they
// reached the line); Out cars follow, in classification order where both
// have a place, else the latest retirement first. Remaining ties keep the index order. A finished
// car is compared at its final progress. A running car passes another running
// car only once it is more than PASS_MARGIN ahead, so side-by-side cars do not
// swap back and forth on centimetres; `order` therefore carries the previous
// frame's order from call to call (empty on the first frame: index order).
// `order` is replaced with indices in running order; `states` receives each
// car's state.
//
// With `memory` (carried from call to call like `order`), two running cars
// that swapped places do not swap back within PASS_HOLD seconds: progress
// resampled from samples taken at different moments can cross back and forth
// by more than the margin for a moment.
inline constexpr double PASS_MARGIN = 1.0;  // metres
inline constexpr double PASS_HOLD = 1.0;    // seconds
struct PassMemory {
    std::vector<double> swapped_at;  // n x n, by car indices: when the two last swapped
};

void order_frame(double t, std::span<const double> progress,
                 const std::vector<CarOutcome>& outcomes, std::vector<std::size_t>& order,
                 std::vector<CarState>& states, PassMemory* memory = nullptr);

}  // namespace tarvella::race_progress
