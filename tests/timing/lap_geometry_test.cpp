/*
 * Checks measure_lap against hand-worked laps. Each row fixes SessionTime and Speed, calls
 * measure_lap with a start time, and checks three columns. Time must be each session time minus
 * that start. Distance must be a running trapezium sum of speed converted from km/h to m/s,
 * beginning at 0. RelativeDistance must be each distance divided by the last one.
 */
#include "timing/lap_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvella::timing {
namespace {

TEST(LapGeometry, MeasureLapIntegratesSpeedOverTheSessionClock) {
    struct Row {
        const char* name;
        std::vector<double> session_time, speed;  // s, km/h
        double start;
        std::vector<double> time, distance, relative;
    };
    // For "uneven steps", 72 km/h is 20 m/s, so the first second adds 20 m. The next two seconds
    // average (20 + 10) / 2 = 15 m/s and add 30 m, giving 50 m in all and 20 / 50 = 0.4 relative.
    // A lap with no length, whether stationary or a single sample, is expected to report a
    // relative distance of 0.
    const Row rows[] = {
        {"steady 36 km/h",
         {100, 101, 102, 103, 104},
         {36, 36, 36, 36, 36},
         100,
         {0, 1, 2, 3, 4},
         {0, 10, 20, 30, 40},
         {0, 0.25, 0.5, 0.75, 1}},
        {"trapezium from a standstill", {10, 12}, {0, 36}, 9, {1, 3}, {0, 10}, {0, 1}},
        {"uneven steps", {0, 1, 3}, {72, 72, 36}, 0, {0, 1, 3}, {0, 20, 50}, {0, 0.4, 1}},
        {"car standing still", {5, 6}, {0, 0}, 5, {0, 1}, {0, 0}, {0, 0}},
        {"one sample", {7}, {200}, 6, {1}, {0}, {0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Telemetry lap;
        lap.SessionTime = r.session_time;
        lap.Speed = r.speed;
        measure_lap(lap, r.start);
        // Time is an optional column, so it is asserted present before being dereferenced below.
        ASSERT_TRUE(lap.Time.has_value());
        ASSERT_EQ(lap.Time->size(), r.time.size());
        ASSERT_EQ(lap.Distance.size(), r.distance.size());
        ASSERT_EQ(lap.RelativeDistance.size(), r.relative.size());
        for (std::size_t i = 0; i < r.time.size(); ++i) {
            EXPECT_DOUBLE_EQ((*lap.Time)[i], r.time[i]) << i;
            EXPECT_NEAR(lap.Distance[i], r.distance[i], 1e-9) << i;
            EXPECT_NEAR(lap.RelativeDistance[i], r.relative[i], 1e-12) << i;
        }
    }
}

}  // namespace
}  // namespace tarvella::timing
