#pragma once
// Small laps tables for the tyre model tests. Lap times are built so that the
// fuel-corrected time of a stint rises by an exact slope per lap.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "timing/session.h"

namespace tarvella::tyre_test {

inline constexpr double kFuelEffect = 0.032;  // s per kg, the model's default

// Fuel on board during a lap with the default start load and burn, kg.
inline double fuel_on_lap(int lap) {
    return std::max(0.0, 110.0 - (lap - 1) * 1.6);
}

inline timing::Lap make_lap(std::string driver, int lap_number, std::optional<double> lap_time,
                            std::optional<std::string> compound, std::optional<int> stint,
                            std::optional<std::string> condition = std::nullopt) {
    timing::Lap lap;
    lap.Driver = std::move(driver);
    lap.LapNumber = lap_number;
    lap.LapTime = lap_time;
    lap.Compound = std::move(compound);
    lap.Stint = stint;
    lap.TrackCondition = std::move(condition);
    return lap;
}

struct StintSpec {
    std::string driver = "VER";
    int stint = 1;
    std::string compound = "MEDIUM";
    int first_lap = 2;
    int laps = 10;
    // Seconds per lap of fuel-corrected loss; per_lap_extra adds to lap k (0-based).
    double slope = 0.05;
    std::optional<std::string> condition = std::nullopt;
    double base_pace = 80.0;
    std::vector<double> per_lap_extra = {};
};

// Appends the stint's laps: time = pace + fuel effect + slope * k (+ extra).
inline void add_stint(timing::LapsTable& table, const StintSpec& s) {
    for (int k = 0; k < s.laps; ++k) {
        const int lap = s.first_lap + k;
        double time = s.base_pace + kFuelEffect * fuel_on_lap(lap) + s.slope * k;
        if (k < static_cast<int>(s.per_lap_extra.size()))
            time += s.per_lap_extra[k];
        table.push_back(make_lap(s.driver, lap, time, s.compound, s.stint, s.condition));
    }
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool contains_line(const std::string& text, const std::string& line) {
    const auto lines = split_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace tarvella::tyre_test
