#pragma once
// Procedurally made circuits: a closed, non-self-crossing line of straights
// and circular corners, sampled every few metres, with the reference car's
// speed over it.

#include <vector>

namespace tarvella::timing::demo {

struct DrsZone {
    double detection = 0.0;  // metres from the line where the gap is taken
    double start = 0.0;      // metres from the line
    double end = 0.0;
};

struct Circuit {
    int venue = 0;
    double length = 0.0;  // metres
    double step = 0.0;    // metres between grid points
    // Grid of n+1 points; the last repeats the first at s = length.
    std::vector<double> s;           // metres from the line
    std::vector<double> x, y;        // world units (decimetres)
    std::vector<double> v_base;      // m/s, reference car on a flying lap
    std::vector<double> t_base;      // s, its time since the line
    double lap_time_base = 0.0;      // s
    double top_speed = 0.0;          // m/s
    std::vector<DrsZone> drs_zones;  // two or three, in lap order
    double sector1_end = 0.0;        // metres
    double sector2_end = 0.0;
    double pit_entry = 0.0;  // metres: pit lane from here to the line (in-lap)
    double pit_exit = 0.0;   // metres: pit lane from the line to here (out-lap)
    double pit_box = 0.0;    // metres: where a car stops on its out-lap
    double grid_pole = 0.0;  // metres: the pole slot; slot k is 8 m behind slot k-1
    double rotation = 0.0;   // degrees
    double abrasion = 1.0;   // tyre wear factor, 1 = neutral

    std::size_t points() const { return s.size(); }
};

// The circuit of a venue; the same venue always gives the same circuit.
const Circuit& circuit_for_venue(int venue);

// Pure generator, for tests: a circuit from a seed.
Circuit make_circuit(int venue);

// Speed a car can hold in a corner of curvature kappa (1/m), m/s.
double corner_speed(double kappa, double top_speed);

}  // namespace tarvella::timing::demo
