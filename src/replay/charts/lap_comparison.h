#pragma once
// The two-driver lap comparison: one lap of each driver read from the race
// record's frames (only the frames of those two laps), their speed, throttle,
// brake and gear by distance, the running time delta, and which of the two
// was faster in each mini-sector of the lap. No Qt.

#include <optional>
#include <string>
#include <vector>

#include "replay/charts/chart_data.h"

namespace tarvella {
class RaceReplay;
}

namespace tarvella::charts {

// One driver's lap, sample by sample (one per frame), by distance.
struct LapTrace {
    std::string code;
    int lap = 0;
    std::vector<double> distance;  // metres since the lap's start, never decreasing
    std::vector<double> time;      // seconds since the lap's start
    std::vector<double> speed;     // km/h
    std::vector<double> throttle;  // percent
    std::vector<double> brake;     // 0..1
    std::vector<double> gear;
    std::vector<double> x;  // world units
    std::vector<double> y;
    bool empty() const { return distance.size() < 2; }
};

// The lap of `code` a comparison shows by default: its fastest timed lap that
// is neither an in- nor an out-lap, ended by `until`; absent when none.
std::optional<int> comparison_lap(const ChartSource& source, const std::string& code,
                                  std::optional<double> until = std::nullopt);

// The frames clock's span of a driver's lap (start, end); absent when the
// laps do not say.
std::optional<std::pair<double, double>> lap_span(const ChartSource& source,
                                                  const std::string& code, int lap);

// The samples of a lap from the frames between `start` and `end` (seconds on
// the frames' clock), reading only those frames.
LapTrace lap_trace(const RaceReplay& replay, const std::string& code, int lap, double start,
                   double end);

struct MiniSector {
    double from = 0;  // metres
    double to = 0;
    int faster = 0;         // 0: the first lap, 1: the second
    std::vector<double> x;  // the first lap's points in the mini-sector
    std::vector<double> y;
};

struct LapComparison {
    LapTrace first;
    LapTrace second;
    // Running delta by the first lap's distance: the second lap's time at that
    // distance minus the first's (positive: the first lap is ahead).
    std::vector<double> delta_distance;
    std::vector<double> delta;
    std::vector<MiniSector> mini_sectors;
};

// Compares two laps over `sectors` equal mini-sectors of the shorter lap.
LapComparison compare_laps(LapTrace first, LapTrace second, int sectors = 25);

}  // namespace tarvella::charts
