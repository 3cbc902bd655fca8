#pragma once
// The series behind the race window's charts, as pure functions of the
// session's laps, the record's leader crossings (records/lap_summary.h) and its
// track statuses. Nothing here walks the frames; the two-driver lap comparison
// (lap_comparison.h) reads only the frames of the two laps it compares.
//
// Clocks and axes: every time below is seconds on the frames' clock (lap
// times from the session are moved onto it by the summary's origin). Lap
// charts put a driver's lap N at x = N; the positions chart puts the running
// order at the leader's N-th crossing at x = N. A point's `time` is when it
// became known (the lap's end), so a spoiler-safe view can leave out
// everything after its cursor: every function takes `until`, and leaves out
// what is not known by then (absent: the whole race). No Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/lap_summary.h"
#include "records/race_record.h"
#include "replay/charts/chart_kind.h"
#include "timing/session.h"

namespace tarvella::charts {

// Every chart in the order of the chart view's tabs.
const std::vector<ChartKind>& all_charts();

// What every chart reads. The pointers must outlive the call.
struct ChartSource {
    const timing::LapsTable* laps = nullptr;  // the session's laps (null: none)
    const LapSummary* summary = nullptr;
    const std::vector<TrackStatusRecord>* statuses = nullptr;
    // Finishing order (codes), e.g. from the session's results; empty: the
    // running order at the last crossing.
    std::vector<std::string> finishing_order;
};

// How the leader's lap count and the frames' clock map onto each other.
class LapAxis {
  public:
    explicit LapAxis(const LapSummary& summary);
    bool empty() const { return crossings_.empty(); }
    // Fractional leader laps completed at `time`: N at the N-th crossing,
    // linear in between, held after the last.
    double lap_at(double time) const;
    // The inverse: the time of fractional lap `lap` (clamped).
    double time_at(double lap) const;
    // The frame of fractional lap `lap` (clamped).
    int frame_at(double lap) const;
    // Laps the leader had completed by the last crossing.
    int last_lap() const;

  private:
    const std::vector<LeaderCrossing>& crossings_;
};

// The kind of a neutralised lap, strongest first when several overlap.
enum class Neutralisation { None, Vsc, SafetyCar, Red };

// Leader lap N (x from N - 1 to N) and how it was neutralised.
struct LapBand {
    int lap = 0;
    Neutralisation kind = Neutralisation::None;
    friend bool operator==(const LapBand&, const LapBand&) = default;
};
// The neutralised leader laps up to `until`, in lap order.
std::vector<LapBand> neutralised_laps(const ChartSource& source,
                                      std::optional<double> until = std::nullopt);

struct ChartPoint {
    double lap = 0;    // x
    double value = 0;  // y, in the chart's unit
    double time = 0;   // when it became known, frames' clock
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct DriverSeries {
    std::string code;
    std::vector<ChartPoint> points;  // by lap
    // Where the car went into the pits: the in-lap's number on lap charts,
    // the leader's fractional lap at pit entry on the positions chart.
    std::vector<double> pit_laps;
    friend bool operator==(const DriverSeries&, const DriverSeries&) = default;
};

// Race trace: for each driver and completed lap N, seconds ahead of the
// reference pace: N x the winner's average lap (from the start to the
// winner's last lap) minus the driver's race time, or with `reference` the
// reference driver's race time at lap N minus the driver's. Positive: ahead.
// Race times here and in the gap leave out red-flag suspensions.
// The winner's average lap is the race's, even when `until` cuts the series.
std::vector<DriverSeries> race_trace(const ChartSource& source,
                                     std::optional<std::string> reference = std::nullopt,
                                     std::optional<double> until = std::nullopt);

// Positions by lap: each car's place in the running order at every crossing,
// from the start (x = 0); a car leaves the chart when it retires.
std::vector<DriverSeries> positions_by_lap(const ChartSource& source,
                                           std::optional<double> until = std::nullopt);

enum class LapMark { Normal, InLap, OutLap, Neutralised };

struct LapTimePoint {
    int lap = 0;
    double seconds = 0;
    double time = 0;    // the lap's end, frames' clock
    int compound = -1;  // tyre_compound_code
    LapMark mark = LapMark::Normal;
    friend bool operator==(const LapTimePoint&, const LapTimePoint&) = default;
};

struct DriverLapTimes {
    std::string code;
    std::vector<LapTimePoint> laps;
    friend bool operator==(const DriverLapTimes&, const DriverLapTimes&) = default;
};

// Timed laps of `drivers` (all drivers, in finishing order, when empty). An
// in-lap has a pit entry, an out-lap a pit exit; a lap that overlaps a safety
// car, virtual safety car or red flag is neutralised (in/out marks win).
std::vector<DriverLapTimes> lap_times(const ChartSource& source,
                                      const std::vector<std::string>& drivers = {},
                                      std::optional<double> until = std::nullopt);

// The lap-time axis: from the fastest lap to the slowest normal lap, but
// never above 1.07 x the median of the normal laps, so safety-car and pit laps
// do not squash the racing laps; absent without laps.
struct ValueRange {
    double low = 0;
    double high = 0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};
std::optional<ValueRange> lap_time_range(const std::vector<DriverLapTimes>& drivers);

struct Stint {
    int first_lap = 0;
    int last_lap = 0;
    int compound = -1;  // tyre_compound_code
    int laps() const { return last_lap - first_lap + 1; }
    friend bool operator==(const Stint&, const Stint&) = default;
};

struct DriverStrategy {
    std::string code;
    std::vector<Stint> stints;
    bool retired = false;  // left the race before the end (or before `until`)
    friend bool operator==(const DriverStrategy&, const DriverStrategy&) = default;
};

// One row per driver: in finishing order, or with `until` in the running
// order at the last crossing by then (the result is not known yet), each
// stint with the laps done on it by then.
std::vector<DriverStrategy> tyre_strategy(const ChartSource& source,
                                          std::optional<double> until = std::nullopt);

// Gap between two drivers after each lap both completed: `second`'s race
// time minus `first`'s (positive: `first` ahead), with both drivers' pit laps.
struct GapSeries {
    std::string first;
    std::string second;
    std::vector<ChartPoint> points;
    std::vector<double> first_pit_laps;
    std::vector<double> second_pit_laps;
    friend bool operator==(const GapSeries&, const GapSeries&) = default;
};
GapSeries gap_between(const ChartSource& source, const std::string& first,
                      const std::string& second, std::optional<double> until = std::nullopt);

}  // namespace tarvella::charts
