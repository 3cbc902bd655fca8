#pragma once
// One lap of one car turned into telemetry: the circuit's reference speed
// scaled to the lap's pace, shaped by what happened on the lap (standing
// start, pit lane, slow zones, a stop), timed, then sampled about 4 times a
// second at irregular spacing.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "timing/demo/circuit.h"
#include "timing/session.h"

namespace tarvella::timing::demo {

struct SlowZone {
    double from = 0.0;  // metres
    double to = 0.0;
    double factor = 1.0;  // speed multiplier
};

enum class DrsMode { Off, Race, Open };

struct LapPlan {
    double start_distance = 0.0;  // metres; a grid slot on a standing-start lap
    bool standing_start = false;
    bool pit_in = false;    // pit-lane limiter from pit_entry to the line
    bool pit_out = false;   // limiter from the line to pit_exit, stop at the box
    double box_time = 0.0;  // s stationary at the box
    std::vector<SlowZone> slow;
    double stop_at = -1.0;       // metres: car stands still here (red flag)
    double stop_time = 0.0;      // s
    double end_distance = -1.0;  // metres: the car stops for good here (retirement)
    DrsMode drs = DrsMode::Off;
    std::array<bool, 3> drs_eligible{};  // per zone, Race mode
};

// Lap time (s) of this plan at pace factor f (speeds = f x reference).
double plan_lap_time(const Circuit& circuit, const LapPlan& plan, double f);

// Pace factor at which the plan takes about `target` seconds (within 10 ms),
// starting the search from f_hint.
double solve_pace(const Circuit& circuit, const LapPlan& plan, double target, double f_hint = 1.0);

// When a lap's pieces end, in seconds since the lap start.
struct LapTiming {
    double lap_time = 0.0;                // end of the lap, or of the stop
    double sector1 = 0.0, sector2 = 0.0;  // lap-time at the sector ends
    double pit_entry_time = 0.0;
    double pit_exit_time = 0.0;
};

struct RenderedLap {
    Telemetry telemetry;
    LapTiming timing;
};

// The timing of a lap that takes `target` seconds (or its natural time at pace
// `f_hint` when target is absent): what render_lap gives, without the samples.
LapTiming time_lap(const Circuit& circuit, const LapPlan& plan, std::optional<double> target,
                   double f_hint);

// Renders a lap starting at session time `start` that takes `target` seconds
// (or its natural time at pace `f_hint` when target is absent). The samples
// depend only on the arguments.
RenderedLap render_lap(const Circuit& circuit, const LapPlan& plan, double start,
                       std::optional<double> target, double f_hint, std::uint64_t seed);

// Gear 1-8 from speed in km/h.
int gear_for_speed(double kmh);

}  // namespace tarvella::timing::demo
