#pragma once
// The samples of one lap of one car, as every source delivers them. Plain
// data; units as in timing/session.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella::timing {

// A duration in seconds. The service writes durations as text in the form
// "0 days 00:01:26.123000" (see duration_text), which parse_time_string reads.
using Seconds = double;

// Merged car-and-position telemetry of one lap, one entry per sample in time
// order. All vectors have size() entries; optional channels are absent when
// the feed lacks that column altogether.
struct Telemetry {
    std::vector<Seconds> SessionTime;          // since the session start
    std::optional<std::vector<Seconds>> Time;  // since the lap start
    std::vector<double> X;
    std::vector<double> Y;
    std::vector<double> Distance;            // metres since the lap start
    std::vector<double> RelativeDistance;    // 0..1 along the lap
    std::vector<double> Speed;               // km/h
    std::vector<double> nGear;               // 0-8
    std::optional<std::vector<double>> DRS;  // 0/1 closed, 8 eligible, 10/12/14 open
    std::vector<double> Throttle;            // percent
    std::vector<double> Brake;               // 0 or 1

    std::size_t size() const { return SessionTime.size(); }
    bool empty() const { return SessionTime.empty(); }
    // Column names present, in the order above (e.g. "SessionTime", "Time", "X", ...).
    std::vector<std::string> columns() const;
    bool has_column(std::string_view name) const;

    bool operator==(const Telemetry&) const = default;
};

}  // namespace tarvella::timing
