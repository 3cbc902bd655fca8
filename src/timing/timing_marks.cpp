/*
 * Colours lap and sector times by replaying them in the order they were set against running bests,
 * and converts between marks and the feed's mini-sector codes. mark_laps flattens each lap's
 * sector and lap times into TimedValue entries and records the owning lap and slot of each. It
 * passes them to mark_in_order, then writes the marks back through that owner list. Bests are kept
 * per slot, both overall and per driver, so a sector 1 time is only compared with other sector 1
 * times.
 */
#include "timing/timing_marks.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

namespace tarvella::timing {

TimingMark mark_of_segment_code(int code) {
    switch (code) {
        case 2048:
            return TimingMark::Slower;
        case 2049:
            return TimingMark::PersonalBest;
        case 2051:
            return TimingMark::OverallBest;
        case 2064:
            return TimingMark::PitLane;
        default:
            // Unknown codes, including 0, give NotSet, and NotSet maps back to 0.
            return TimingMark::NotSet;
    }
}

int segment_code_of(TimingMark mark) {
    switch (mark) {
        case TimingMark::Slower:
            return 2048;
        case TimingMark::PersonalBest:
            return 2049;
        case TimingMark::OverallBest:
            return 2051;
        case TimingMark::PitLane:
            return 2064;
        case TimingMark::NotSet:
            break;
    }
    return 0;
}

std::vector<TimingMark> mark_in_order(const std::vector<TimedValue>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Values are replayed in set_at order through sorted indices, and each mark is written at the
    // value's original position.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return values[a].set_at < values[b].set_at;
    });
    std::map<int, double> overall;                           // slot -> best
    std::map<std::pair<std::string, int>, double> personal;  // (driver, slot) -> best
    std::vector<TimingMark> marks(values.size(), TimingMark::NotSet);
    for (const std::size_t i : order) {
        const TimedValue& v = values[i];
        // A value that may not be a best is Slower and updates no best, so a deleted lap never
        // raises the bar for later times.
        if (!v.may_be_best) {
            marks[i] = TimingMark::Slower;
            continue;
        }
        const auto own = personal.find({v.driver, v.slot});
        const auto all = overall.find(v.slot);
        // The overall check comes first and ties count. Worked example: A sets 30.0 (purple, no
        // best yet), B sets 30.5 (green, B's first), A sets 30.2 (yellow).
        if (all == overall.end() || v.value <= all->second)
            marks[i] = TimingMark::OverallBest;
        else if (own == personal.end() || v.value <= own->second)
            marks[i] = TimingMark::PersonalBest;
        else
            marks[i] = TimingMark::Slower;
        // Bests are updated only after the mark is chosen and only on strict improvement, so each
        // value is judged against earlier times alone.
        if (own == personal.end() || v.value < own->second)
            personal[{v.driver, v.slot}] = v.value;
        if (all == overall.end() || v.value < all->second)
            overall[v.slot] = v.value;
    }
    return marks;
}

std::vector<LapMarks> mark_laps(const LapsTable& laps) {
    constexpr int kLapSlot = 3;
    std::vector<TimedValue> values;
    std::vector<std::pair<std::size_t, int>> owner;  // (lap index, slot) of each value
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const Lap& lap = laps[i];
        // Without a start time, LapNumber × 1000 s orders laps by number, e.g. lap 3 counts as set
        // from 3000 s.
        const double start = lap.LapStartTime.value_or(lap.LapNumber * 1000.0);
        const std::array<const std::optional<Seconds>*, 3> sectors = {
            &lap.Sector1Time, &lap.Sector2Time, &lap.Sector3Time};
        // elapsed sums only the sectors that are present, so with sector 1 missing, sector 2 is
        // set at start plus its own time.
        double elapsed = 0;
        for (int s = 0; s < 3; ++s) {
            const auto& time = *sectors[static_cast<std::size_t>(s)];
            if (!time)
                continue;
            elapsed += *time;
            values.push_back({lap.Driver, s, start + elapsed, *time, !lap.Deleted});
            owner.emplace_back(i, s);
        }
        if (lap.LapTime) {
            values.push_back(
                {lap.Driver, kLapSlot, start + *lap.LapTime, *lap.LapTime, !lap.Deleted});
            owner.emplace_back(i, kLapSlot);
        }
    }
    const std::vector<TimingMark> marks = mark_in_order(values);
    std::vector<LapMarks> out(laps.size());
    // owner[k] lines up with values[k], and the marks come back in that same order; a slot that
    // got no value stays NotSet.
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const auto [lap, slot] = owner[k];
        if (slot == kLapSlot)
            out[lap].lap = marks[k];
        else
            out[lap].sectors[static_cast<std::size_t>(slot)] = marks[k];
    }
    return out;
}

}  // namespace tarvella::timing
