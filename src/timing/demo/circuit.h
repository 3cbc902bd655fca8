#pragma once
// Procedurally made circuits. A venue's circuit is a seeded sequence of corner
// complexes (hairpins, slow, medium and fast corners, chicanes, esses, kinks)
// joined by straights, drawn as a smooth closed line (straights, circular
// arcs and linear-curvature transitions between them), sampled every few
// metres, with the reference car's speed over it.
//
// Every circuit keeps to the ranges of real ones: 3.3-7.0 km; 10-23 corners
// where the reference car slows (speed minima); its slowest corner under
// 100 km/h and its fastest over 250 km/h; a longest straight of 700-1,300 m,
// which is the main straight (start line, grid and pit lane); two or three
// DRS zones on the long straights; a flying lap of 70-110 s. The line never
// crosses itself, and two of its points keep at least `least_gap` of their
// distance along it apart on the map. A candidate that misses any of
// these is redrawn from the venue's next seed, so generation is deterministic.
//
// Units: metres and m/s unless noted; x and y are world units (decimetres).
// Thread: circuit_for_venue may be called from any thread; the returned
// circuit lives until the end of the program and is never changed.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tarvella::timing::demo {

// What a venue's layout is like.
enum class CircuitCharacter {
    Street,        // short, walled, many slow right angles, short straights
    FastFlowing,   // long, fast sweepers and esses, few slow corners
    StopAndGo,     // long straights into hairpins and chicanes
    HighAltitude,  // thin air: less downforce in corners, more top speed
    Balanced,      // a mix of everything
};
std::string_view character_name(CircuitCharacter character);

constexpr double kMinSeparation =
    30.0;  // metres between parts of the track that are not neighbours

// Least gap on the map (metres) between two points of a circuit's line that
// are `along` metres apart along it: half that distance (a hairpin's legs may
// come close, a line folding back onto itself may not), at most kMinSeparation,
// which every part more than 60 m away along the line keeps.
inline double least_gap(double along) {
    return std::min(kMinSeparation, 0.5 * along);
}

struct DrsZone {
    double detection = 0.0;  // metres from the line where the gap is taken
    double start = 0.0;      // metres from the line
    double end = 0.0;
};

struct Circuit {
    int venue = 0;
    CircuitCharacter character = CircuitCharacter::Balanced;
    double length = 0.0;  // metres
    double step = 0.0;    // metres between grid points
    // Grid of n+1 points; the last repeats the first at s = length.
    std::vector<double> s;           // metres from the line
    std::vector<double> x, y;        // world units (decimetres)
    std::vector<double> curvature;   // 1/m, positive turning left as driven
    std::vector<double> v_base;      // m/s, reference car on a flying lap
    std::vector<double> t_base;      // s, its time since the line
    double lap_time_base = 0.0;      // s
    double top_speed = 0.0;          // m/s
    double downforce = 1.0;          // corner grip from aerodynamics, 1 = sea level
    double main_straight = 0.0;      // metres, the straight that holds the line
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

// The circuit of a venue; the same venue always gives the same circuit, in
// every season. Throws std::logic_error for a venue outside venues().
const Circuit& circuit_for_venue(int venue);

// Pure generator, for tests and tools: the circuit of a venue, uncached.
Circuit make_circuit(int venue);

// Speed a car can hold in a corner of curvature kappa (1/m), m/s. Lateral
// grip grows with speed through downforce; `downforce` scales that part.
double corner_speed(double kappa, double top_speed, double downforce = 1.0);

// Longitudinal limits of the reference car at speed v, m/s^2 (both positive).
// Inline: the lap renderer calls them for every grid point of many laps.
inline double acceleration_limit(double v, double top_speed) {
    return std::max(0.2, 14.0 * (1.0 - (v / top_speed) * (v / top_speed)));
}
inline double braking_limit(double v) {
    return 9.81 * (2.2 + 2.8 * (v / 90.0) * (v / 90.0));
}

}  // namespace tarvella::timing::demo
