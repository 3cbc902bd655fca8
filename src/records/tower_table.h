#pragma once
// What the timing tower needs of a race, stored with the race record: per car
// its laps (sector and lap times with their colours, mini-sectors, pit
// passages), the feed's own gaps as a time series, its place in the first
// frame, and the time at which its race progress reached each progress mark
// (every `mark_spacing` metres), from which the time between two cars
// passing the same point is read. Small: tens of kilobytes for a race, so the
// window reads it without walking the frames. No Qt.
//
// Times are seconds on the frames' clock (RaceRecord::frames[i].t).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/session.h"
#include "timing/timing_marks.h"

namespace tarvella {

using timing::FeedGap;
using timing::TimingMark;

struct TowerLap {
    int lap = 0;                  // 1-based
    std::optional<double> start;  // seconds
    std::optional<double> lap_time;
    std::array<std::optional<double>, 3> sectors;
    std::array<TimingMark, 3> sector_marks{};
    TimingMark lap_mark = TimingMark::NotSet;
    // Mini-sector colours of sectors 1-3; empty where the source has none.
    std::array<std::vector<TimingMark>, 3> minis;
    std::optional<double> pit_in;   // seconds: entered the pit lane on this lap
    std::optional<double> pit_out;  // seconds: left it on this lap
    bool deleted = false;

    friend bool operator==(const TowerLap&, const TowerLap&) = default;
};

// The feed's gaps from `t` on (absent: the feed had blanked it).
struct TowerGap {
    double t = 0;  // seconds
    std::optional<FeedGap> to_leader;
    std::optional<FeedGap> to_ahead;

    friend bool operator==(const TowerGap&, const TowerGap&) = default;
};

struct TowerDriver {
    std::string code;
    int start_position = 0;             // place in the first frame (1 = front); 0 unknown
    std::optional<double> finish_time;  // seconds: took the chequered flag
    std::vector<TowerLap> laps;         // in lap order
    std::vector<TowerGap> gaps;         // in time order; empty when the feed has none
    // mark_times[k]: when the car's progress first reached k x mark_spacing
    // metres (seconds, not decreasing).
    std::vector<float> mark_times;
    // The furthest the car got (metres) and when it first got there
    // (seconds): where it stands once it finished or stopped.
    double end_progress = 0;
    double end_time = 0;

    friend bool operator==(const TowerDriver&, const TowerDriver&) = default;
};

struct TowerTable {
    double mark_spacing = 50;          // metres between progress marks
    std::vector<TowerDriver> drivers;  // ascending code
    // Qualifying (a live one: a race record file never holds these): the
    // cars run in the order of best laps, and the parts after the first
    // start at these times (seconds). Not kept in the file.
    bool by_best_lap = false;
    std::vector<double> part_starts;
    bool sprint_qualifying = false;  // its parts are "SQ1".."SQ3"

    const TowerDriver* driver(std::string_view code) const;
    bool empty() const { return drivers.empty(); }

    friend bool operator==(const TowerTable&, const TowerTable&) = default;
};

}  // namespace tarvella
