#pragma once
// The qualifying record: the classification, and every driver's fastest lap
// of Q1, Q2 and Q3 resampled onto the 25 fps clock, as the qualifying window
// replays it and as its computed-data file stores it. No Qt here.
//
// Units: t in seconds since the lap's first sample; x, y world units
// (decimetres); dist metres along the lap; rel_dist 0..1; speed km/h;
// throttle and brake percent (brake is 0, 10, ... 100). An empty segment
// record (no frames) stands for a segment without a usable lap.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/race_record.h"

namespace tarvella {

inline constexpr std::array<std::string_view, 3> QUALI_SEGMENTS = {"Q1", "Q2", "Q3"};

// 0, 1, 2 for "Q1", "Q2", "Q3"; absent for any other name.
std::optional<std::size_t> quali_segment_index(std::string_view name);

struct LapTelemetry {
    double x = 0;
    double y = 0;
    double dist = 0;
    double rel_dist = 0;
    double speed = 0;
    int gear = 0;
    double throttle = 0;
    double brake = 0;
    int drs = 0;
    friend bool operator==(const LapTelemetry&, const LapTelemetry&) = default;
};

struct LapFrame {
    double t = 0;  // seconds; the last frame's t is the official lap time
    LapTelemetry telemetry;
    friend bool operator==(const LapFrame&, const LapFrame&) = default;
};

// Where DRS opened and closed on a lap, metres along it; no end when the lap
// finished with the flap open.
struct DrsSpan {
    double zone_start = 0;
    std::optional<double> zone_end;
    friend bool operator==(const DrsSpan&, const DrsSpan&) = default;
};

struct SectorTimes {
    std::optional<double> sector1;  // seconds
    std::optional<double> sector2;
    std::optional<double> sector3;
    // k = 0, 1, 2.
    const std::optional<double>& operator[](std::size_t k) const {
        return k == 0 ? sector1 : k == 1 ? sector2 : sector3;
    }
    bool empty() const { return !sector1 && !sector2 && !sector3; }
    friend bool operator==(const SectorTimes&, const SectorTimes&) = default;
};

// A driver's fastest lap of one segment.
struct SegmentRecord {
    std::vector<LapFrame> frames;
    std::vector<DrsSpan> drs_zones;  // in lap order
    SectorTimes sector_times;
    int compound = -1;  // tyre compound code
    friend bool operator==(const SegmentRecord&, const SegmentRecord&) = default;
};

struct QualiDriverBlock {
    std::string full_name;
    SegmentRecord Q1;
    SegmentRecord Q2;
    SegmentRecord Q3;

    // The segment record by index 0..2 ("Q1".."Q3").
    const SegmentRecord& segment(std::size_t index) const;
    SegmentRecord& segment(std::size_t index);
    friend bool operator==(const QualiDriverBlock&, const QualiDriverBlock&) = default;
};

struct QualiResultRow {
    std::string code;
    std::string full_name;
    int position = 0;
    Rgb color{128, 128, 128};
    // Seconds as the shortest decimal text that reads back to the same
    // number ("86.123", "90.0"); absent without a time in that segment.
    std::optional<std::string> Q1;
    std::optional<std::string> Q2;
    std::optional<std::string> Q3;

    const std::optional<std::string>& segment_time(std::size_t index) const {
        return index == 0 ? Q1 : index == 1 ? Q2 : Q3;
    }
    friend bool operator==(const QualiResultRow&, const QualiResultRow&) = default;
};

struct QualifyingRecord {
    std::vector<QualiResultRow> results;                // classification order
    std::map<std::string, QualiDriverBlock> telemetry;  // by driver code

    // The stored lap of a driver and segment name; null when the record has
    // no such driver or the name is not a segment.
    const SegmentRecord* find_segment(std::string_view driver_code,
                                      std::string_view segment_name) const;
    friend bool operator==(const QualifyingRecord&, const QualifyingRecord&) = default;
};

// "86.123", "90.0": the shortest text that reads back to the same double,
// always with a decimal point.
std::string shortest_seconds_text(double seconds);

}  // namespace tarvella
