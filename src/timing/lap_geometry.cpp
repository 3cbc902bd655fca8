/*
 * Derives each sample's distance along the lap from speed and time, and the map's orientation from
 * the spread of its X/Y points.
 */
#include "timing/lap_geometry.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tarvella::timing {

void measure_lap(Telemetry& lap, double start) {
    const std::size_t n = lap.SessionTime.size();
    std::vector<double> time(n);
    lap.Distance.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        time[i] = lap.SessionTime[i] - start;
        if (i > 0) {  // speed km/h integrated over time: metres
            const double dt = lap.SessionTime[i] - lap.SessionTime[i - 1];
            // Mean of the two speeds, converted from km/h to m/s, times the interval: 180 and 216
            // km/h over 0.5 s give 198/3.6 = 55 m/s, so 27.5 m.
            lap.Distance[i] =
                lap.Distance[i - 1] + (lap.Speed[i] + lap.Speed[i - 1]) / 2.0 / 3.6 * dt;
        }
    }
    lap.Time = std::move(time);
    const double length = lap.Distance.back();
    lap.RelativeDistance.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        lap.RelativeDistance[i] = length > 0 ? lap.Distance[i] / length : 0.0;
}

double principal_axis_rotation(const Telemetry& lap) {
    const std::size_t n = lap.X.size();
    if (n < 3)
        return 0.0;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += lap.X[i];
        my += lap.Y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double cxx = 0, cyy = 0, cxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = lap.X[i] - mx, dy = lap.Y[i] - my;
        cxx += dx * dx;
        cyy += dy * dy;
        cxy += dx * dy;
    }
    // Major-axis angle of the unnormalised covariance: points along y = x give cxx = cyy and cxy >
    // 0, so 45 degrees and a result of -45.
    const double axis = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);  // radians, ccw from +x
    double degrees = -axis * 180.0 / 3.14159265358979323846;
    // Folds the angle into (-90, 90], so -90 comes out as 90.
    if (degrees <= -90.0)
        degrees += 180.0;
    if (degrees > 90.0)
        degrees -= 180.0;
    return degrees == 0.0 ? 0.0 : degrees;  // no negative zero
}

}  // namespace tarvella::timing
