#pragma once
// Geometry of one lap's telemetry, for the sources that rebuild laps from a
// feed's samples: how far the car went, and which way the lap's map lies.
//
// Units: seconds on the session clock, km/h, metres; X/Y in world units.
// Pure, any thread.

#include "timing/telemetry.h"

namespace tarvella::timing {

// Fills the lap's Time (seconds since `start`), Distance (Speed in km/h
// integrated over SessionTime by the trapezium rule, metres from the first
// sample) and RelativeDistance (Distance over the last Distance; 0 when the
// car did not move) from its SessionTime and Speed, which must be as long
// as each other and not empty.
void measure_lap(Telemetry& lap, double start);

// Degrees (counter-clockwise) that turn the lap's principal axis horizontal;
// 0 for a lap with fewer than 3 samples.
double principal_axis_rotation(const Telemetry& lap);

}  // namespace tarvella::timing
