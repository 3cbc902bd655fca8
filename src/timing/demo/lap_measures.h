#pragma once
// Measures of one lap's speed, throttle and brake traces that say what kind
// of circuit it was driven on: where the car slows for corners, how long it is
// flat out, how often it brakes. Used to check demo circuits against real
// ones, and by the generator itself.
//
// Traces are plain samples in lap order; times in seconds, speeds in any one
// unit, throttle in percent, brake 0/1. Empty or mismatched traces give empty
// or zero results. Pure functions, safe from any thread.

#include <cstddef>
#include <vector>

namespace tarvella::timing::demo {

struct SpeedMinimum {
    std::size_t index = 0;  // sample where the speed is lowest
    double speed = 0.0;
};

// Corners as the car feels them: local speed minima that lie at least
// `prominence` below the highest speed on both sides before the neighbouring
// minima. The trace is one closed lap (its end joins its start), so a corner
// at the seam counts once. In lap order from the fastest sample.
std::vector<SpeedMinimum> speed_minima(const std::vector<double>& speed, double prominence);

// Braking zones: runs of brake-on samples lasting at least `min_duration`
// seconds (a sample holds until the next). Brushes of the pedal are left out.
int braking_zones(const std::vector<double>& time, const std::vector<double>& brake,
                  double min_duration = 0.5);

// Share of the lap's time (0..1) with the throttle at `full` percent or more.
double full_throttle_share(const std::vector<double>& time, const std::vector<double>& throttle,
                           double full = 98.0);

}  // namespace tarvella::timing::demo
