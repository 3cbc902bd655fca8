#pragma once
// The timing tower's rows for the frame on screen, from the record's tower
// table (records/tower_table.h) and the FrameView: interval and gap as
// times, last and best lap, the sectors of the current (or last) lap with
// their colours, mini-sectors, tyre, pit stops and places gained since the
// first frame. Pure, no Qt, one thread; about twenty cars per call.
//
// Gaps: where the feed published its own gaps, the latest sample at or before
// the frame's time; otherwise the time between the two cars passing the same
// point (the car ahead's progress marks, interpolated), so a gap moves
// smoothly and never jumps at the line. "+1 LAP" / "+2 LAPS" for a car a lap
// or more behind, "PIT" while a car is in the pit lane, "OUT" for a retired
// car, "-" for the leader. In qualifying (TowerTable::by_best_lap) the best
// lap is that of the part under way, and the gaps are between best laps.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/tower_table.h"
#include "replay/frame_view.h"

namespace tarvella {

// A car of the running order as the gap texts need it.
struct TowerCarInput {
    std::string code;
    double progress = 0;  // metres along the race
    CarState state = CarState::Running;
};

struct TowerGapTexts {
    std::string interval;  // to the car ahead
    std::string gap;       // to the leader
};

// Seconds from the moment `ahead` passed `progress` metres to `now` (both on
// the frames' clock); `ahead_progress` is where `ahead` is at `now`. Absent
// when `ahead` has no marks up to there.
std::optional<double> time_behind(const TowerDriver& ahead, double ahead_progress, double progress,
                                  double now, double mark_spacing);

// Qualifying: where the part under way at `now` began (the earliest time
// before the second part), and its number from 1.
double qualifying_part_start(const std::vector<double>& part_starts, double now);
int qualifying_part(const std::vector<double>& part_starts, double now);

// The car is in the pit lane at `now` (entered and not yet left).
bool in_pit_lane(const TowerDriver& driver, double now);

// Texts for each car of `order` (running order, leader first) at `now`.
std::vector<TowerGapTexts> tower_gap_texts(const TowerTable& table,
                                           const std::vector<TowerCarInput>& order, double now,
                                           double lap_length);

// "+1.234" (seconds, three decimals).
std::string tower_seconds_text(double seconds);
// "1:43.123" for a lap, "28.456" for a sector; empty when absent.
std::string tower_time_text(const std::optional<double>& seconds);

struct TowerTime {
    std::optional<double> seconds;
    TimingMark mark = TimingMark::NotSet;
};

struct TowerRow {
    std::string code;
    Rgb color{255, 255, 255};
    int position = 1;
    TowerGapTexts gaps;
    TowerTime last_lap;
    TowerTime best_lap;
    std::array<TowerTime, 3> sectors;
    std::array<std::vector<TimingMark>, 3> minis;
    float tyre = -1;   // compound code (fractional around a change)
    int tyre_age = 0;  // laps
    int pit_stops = 0;
    std::optional<int> places_gained;  // since the first frame; absent when unknown
    bool out = false;
};

// One row per car of `view`, in its running order.
std::vector<TowerRow> build_tower_rows(const TowerTable& table, const FrameView& view,
                                       double lap_length);
void build_tower_rows(const TowerTable& table, const FrameView& view, double lap_length,
                      std::vector<TowerRow>& rows);

}  // namespace tarvella
