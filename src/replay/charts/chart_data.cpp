/*
 * Builds the replay charts' series from a ChartSource. The lap table is grouped into per-driver
 * laps with starts and ends moved onto the frames' clock by subtracting the summary's
 * session_time_origin. The leader's crossings supply running orders, the lap axis and neutralised
 * bands. Each chart function rebuilds that grouping from the source, so they share no state. An
 * optional `until` hides whatever was not known by that frame time, and race times leave out
 * red-flag stoppages.
 */
#include "replay/charts/chart_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "lib/tyre_compounds.h"
#include "replay/race_codes.h"

namespace tarvella::charts {

namespace {

// A missing summary reads as a default LapSummary held in a function static, so callers can take a
// reference without a null check; laps_of does the same for the lap table.
const LapSummary& summary_of(const ChartSource& source) {
    static const LapSummary empty;
    return source.summary ? *source.summary : empty;
}

const timing::LapsTable& laps_of(const ChartSource& source) {
    static const timing::LapsTable empty;
    return source.laps ? *source.laps : empty;
}

// An absent `until` means the whole race is known, so every time passes.
bool known_by(double time, std::optional<double> until) {
    return !until || time <= *until;
}

// One driver's laps in lap order, each with its end on the frames' clock.
struct DriverLap {
    const timing::Lap* lap = nullptr;
    std::optional<double> start;
    std::optional<double> end;
};

using LapsByDriver = std::map<std::string, std::vector<DriverLap>, std::less<>>;

LapsByDriver laps_by_driver(const ChartSource& source) {
    const double origin = summary_of(source).session_time_origin;
    LapsByDriver by_driver;
    for (const timing::Lap& lap : laps_of(source)) {
        // Rows without a driver code belong to no series and are dropped.
        if (!lap.Driver.empty())
            by_driver[lap.Driver].push_back({&lap, std::nullopt, std::nullopt});
    }
    for (auto& [code, laps] : by_driver) {
        std::stable_sort(laps.begin(), laps.end(), [](const DriverLap& a, const DriverLap& b) {
            return a.lap->LapNumber < b.lap->LapNumber;
        });
        for (std::size_t i = 0; i < laps.size(); ++i) {
            const timing::Lap& lap = *laps[i].lap;
            if (lap.LapStartTime)
                laps[i].start = *lap.LapStartTime - origin;
            // The end is start plus lap time where both are known; otherwise it is the next row's
            // start, but only when that row is the very next lap number. Example: start 3650 s,
            // lap 92.4 s, origin 3600 s gives an end at 142.4 s.
            if (lap.LapStartTime && lap.LapTime) {
                laps[i].end = *lap.LapStartTime + *lap.LapTime - origin;
            } else if (i + 1 < laps.size() && laps[i + 1].lap->LapStartTime &&
                       laps[i + 1].lap->LapNumber == lap.LapNumber + 1) {
                laps[i].end = *laps[i + 1].lap->LapStartTime - origin;
            }
        }
    }
    return by_driver;
}

// The race's start on the frames' clock: the earliest lap-1 start, else the
// first crossing.
double race_start(const LapsByDriver& by_driver, const LapSummary& summary) {
    // Starts at infinity so that, when no driver's first row is lap 1 with a start, the isfinite
    // test falls back to the first crossing, or to 0 without crossings.
    double start = std::numeric_limits<double>::infinity();
    for (const auto& [code, laps] : by_driver) {
        if (!laps.empty() && laps.front().lap->LapNumber == 1 && laps.front().start)
            start = std::min(start, *laps.front().start);
    }
    if (std::isfinite(start))
        return start;
    return summary.crossings.empty() ? 0.0 : summary.crossings.front().time;
}

// The last crossing known by `until` (null without crossings).
const LeaderCrossing* last_crossing(const LapSummary& summary, std::optional<double> until) {
    const LeaderCrossing* last = nullptr;
    for (const LeaderCrossing& c : summary.crossings) {
        // Relies on crossings in time order: the scan stops at the first one past `until`.
        if (!known_by(c.time, until))
            break;
        last = &c;
    }
    return last;
}

// Drivers in finishing order: the given order, or the running order at the
// last crossing; then every other driver with laps, the most laps first.
std::vector<std::string> driver_order(const ChartSource& source, const LapsByDriver& by_driver,
                                      std::optional<double> until) {
    std::vector<std::string> order;
    // The given finishing order is used only for the whole race; with `until`, the order at the
    // last known crossing is used instead, so a partial replay never shows the final order.
    if (!until && !source.finishing_order.empty()) {
        order = source.finishing_order;
    } else if (const LeaderCrossing* c = last_crossing(summary_of(source), until)) {
        order = c->order;
    }
    std::vector<std::pair<int, std::string>> rest;
    for (const auto& [code, laps] : by_driver) {
        if (std::find(order.begin(), order.end(), code) == order.end()) {
            int done = 0;
            for (const DriverLap& lap : laps)
                done += lap.end && known_by(*lap.end, until) ? 1 : 0;
            // Negating the lap count lets the ascending sort put the most completed laps first;
            // ties fall to code order, since pairs compare their second member: (-52, "ALB")
            // precedes (-52, "BOT"), which precedes (-50, "ALO").
            rest.emplace_back(-done, code);
        }
    }
    std::stable_sort(rest.begin(), rest.end());
    for (auto& [minus_laps, code] : rest)
        order.push_back(std::move(code));
    return order;
}

Neutralisation neutralisation_of(std::string_view code) {
    // Both VSC states count as Vsc; any other status counts as None.
    switch (decode_track_status(code)) {
        case TrackStatus::RedFlag:
            return Neutralisation::Red;
        case TrackStatus::SafetyCar:
            return Neutralisation::SafetyCar;
        case TrackStatus::Vsc:
        case TrackStatus::VscEnding:
            return Neutralisation::Vsc;
        default:
            return Neutralisation::None;
    }
}

// The strongest neutralisation overlapping [from, to).
Neutralisation neutralised_between(const ChartSource& source, double from, double to) {
    Neutralisation strongest = Neutralisation::None;
    if (!source.statuses)
        return strongest;
    for (const TrackStatusRecord& s : *source.statuses) {
        // A status with no end runs on forever; the overlap test is half-open, so a status ending
        // exactly at `from` does not count. Strength is the enum's order, as std::max compares it.
        const double end = s.end_time.value_or(std::numeric_limits<double>::infinity());
        if (s.start_time < to && end > from)
            strongest = std::max(strongest, neutralisation_of(s.status));
    }
    return strongest;
}

// Pit entries of a driver: the in-lap's number and the time it went in.
std::vector<std::pair<int, double>> pit_entries(const std::vector<DriverLap>& laps, double origin,
                                                std::optional<double> until) {
    std::vector<std::pair<int, double>> pits;
    for (const DriverLap& lap : laps) {
        // Pit times are session times; subtracting origin moves them onto the frames' clock before
        // the `until` test.
        if (lap.lap->PitInTime && known_by(*lap.lap->PitInTime - origin, until))
            pits.emplace_back(lap.lap->LapNumber, *lap.lap->PitInTime - origin);
    }
    return pits;
}

std::vector<double> in_lap_numbers(const std::vector<DriverLap>& laps, double origin,
                                   std::optional<double> until) {
    std::vector<double> numbers;
    for (const auto& [lap, time] : pit_entries(laps, origin, until))
        numbers.push_back(lap);
    return numbers;
}

// Seconds the race stood still under red flags that ended between the start
// and `time`; race times leave them out (a suspension would otherwise dwarf
// every gap and the average lap). The stop counts from the leader's first
// crossing under the flag (the cars drive in to the pit lane until then,
// and that lap keeps its time) to the flag's end, the same for every car, so
// gaps close up at the restart as they do on track.
double suspended_before(const ChartSource& source, double start, double time) {
    double total = 0;
    if (!source.statuses)
        return total;
    for (const TrackStatusRecord& s : *source.statuses) {
        // Only red flags already over by `time` count; one still running, or without an end, adds
        // nothing.
        if (decode_track_status(s.status) != TrackStatus::RedFlag || !s.end_time ||
            *s.end_time > time)
            continue;
        // The stop begins at the first leader crossing between the flag (or the race start, if
        // later) and the flag's end, else at the flag itself. Example: flag 1000-2800 s, leader
        // crosses at 1090 s: 1710 s are left out.
        double from = std::max(start, s.start_time);
        for (const LeaderCrossing& c : summary_of(source).crossings) {
            if (c.time >= from && c.time <= *s.end_time) {
                from = c.time;
                break;
            }
        }
        // A flag that ended before the race start leaves `from` past its end, and max keeps that
        // at zero.
        total += std::max(0.0, *s.end_time - from);
    }
    return total;
}

// Race time (red flags left out) at the end of each lap a driver completed
// by `until`.
std::vector<ChartPoint> race_times(const ChartSource& source, const std::vector<DriverLap>& laps,
                                   double start, std::optional<double> until) {
    std::vector<ChartPoint> points;
    for (const DriverLap& lap : laps) {
        if (lap.end && known_by(*lap.end, until))
            points.push_back({static_cast<double>(lap.lap->LapNumber),
                              *lap.end - start - suspended_before(source, start, *lap.end),
                              *lap.end});
    }
    return points;
}

const ChartPoint* at_lap(const std::vector<ChartPoint>& points, double lap) {
    const auto it = std::find_if(points.begin(), points.end(),
                                 [&](const ChartPoint& p) { return p.lap == lap; });
    return it == points.end() ? nullptr : &*it;
}

// Takes a copy, so sorting leaves the caller's vector alone; it needs at least one value, which
// lap_time_range checks first.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

const std::vector<ChartKind>& all_charts() {
    static const std::vector<ChartKind> kinds = [] {
        std::vector<ChartKind> out;
        for (const ChartInfo& info : CHARTS)
            out.push_back(info.kind);
        return out;
    }();
    return kinds;
}

// ---- the lap axis ------------------------------------------------------------

LapAxis::LapAxis(const LapSummary& summary) : crossings_(summary.crossings) {}

// Interpolates linearly between the crossings around `time`: lap 10 at 1000 s and lap 11 at 1090 s
// give lap 10.5 at 1045 s. Outside the crossings it holds the end laps; the 1e-9 floor avoids
// dividing by zero when two crossings share a time.
double LapAxis::lap_at(double time) const {
    if (crossings_.empty())
        return 0;
    if (time <= crossings_.front().time)
        return crossings_.front().completed_lap;
    for (std::size_t i = 1; i < crossings_.size(); ++i) {
        const LeaderCrossing& a = crossings_[i - 1];
        const LeaderCrossing& b = crossings_[i];
        if (time < b.time) {
            const double share = (time - a.time) / std::max(1e-9, b.time - a.time);
            return a.completed_lap + share * (b.completed_lap - a.completed_lap);
        }
    }
    return crossings_.back().completed_lap;
}

// The inverse of lap_at: lap 10.5 between those crossings gives 1045 s. Neighbours with equal laps
// never divide, as the earlier step would have returned.
double LapAxis::time_at(double lap) const {
    if (crossings_.empty())
        return 0;
    if (lap <= crossings_.front().completed_lap)
        return crossings_.front().time;
    for (std::size_t i = 1; i < crossings_.size(); ++i) {
        const LeaderCrossing& a = crossings_[i - 1];
        const LeaderCrossing& b = crossings_[i];
        if (lap < b.completed_lap) {
            const double share = (lap - a.completed_lap) / (b.completed_lap - a.completed_lap);
            return a.time + share * (b.time - a.time);
        }
    }
    return crossings_.back().time;
}

// The same interpolation over frame indices, rounded: halfway between frames 400 and 490 gives
// 445.
int LapAxis::frame_at(double lap) const {
    if (crossings_.empty())
        return 0;
    if (lap <= crossings_.front().completed_lap)
        return crossings_.front().frame;
    for (std::size_t i = 1; i < crossings_.size(); ++i) {
        const LeaderCrossing& a = crossings_[i - 1];
        const LeaderCrossing& b = crossings_[i];
        if (lap < b.completed_lap) {
            const double share = (lap - a.completed_lap) / (b.completed_lap - a.completed_lap);
            return a.frame + static_cast<int>(std::lround(share * (b.frame - a.frame)));
        }
    }
    return crossings_.back().frame;
}

int LapAxis::last_lap() const {
    return crossings_.empty() ? 0 : crossings_.back().completed_lap;
}

// ---- the charts ----------------------------------------------------------------

std::vector<LapBand> neutralised_laps(const ChartSource& source, std::optional<double> until) {
    std::vector<LapBand> bands;
    const auto& crossings = summary_of(source).crossings;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        const double from = crossings[i].time;
        if (!known_by(from, until))
            break;
        double to = i + 1 < crossings.size() ? crossings[i + 1].time
                                             : std::numeric_limits<double>::infinity();
        if (until)
            to = std::min(to, *until);
        // After the leader's flag nothing is a lap of the race any more.
        if (i + 1 == crossings.size() && i > 0)
            break;
        const Neutralisation kind = neutralised_between(source, from, to);
        if (kind != Neutralisation::None)
            bands.push_back({crossings[i].completed_lap + 1, kind});
    }
    return bands;
}

std::vector<DriverSeries> race_trace(const ChartSource& source,
                                     std::optional<std::string> reference,
                                     std::optional<double> until) {
    const LapsByDriver by_driver = laps_by_driver(source);
    const double start = race_start(by_driver, summary_of(source));
    const double origin = summary_of(source).session_time_origin;
    // The reference uses the whole race's order and times, not `until`, so the baseline stays
    // fixed while the series grow.
    const std::vector<std::string> order = driver_order(source, by_driver, std::nullopt);

    // The reference: a driver's race times, or the winner's average lap.
    std::vector<ChartPoint> reference_times;
    double pace = 0;
    if (reference) {
        if (const auto it = by_driver.find(*reference); it != by_driver.end())
            reference_times = race_times(source, it->second, start, std::nullopt);
    } else if (!order.empty()) {
        if (const auto it = by_driver.find(order.front()); it != by_driver.end()) {
            const std::vector<ChartPoint> winner =
                race_times(source, it->second, start, std::nullopt);
            if (!winner.empty())
                pace = winner.back().value / winner.back().lap;
        }
    }

    std::vector<DriverSeries> out;
    for (const std::string& code : driver_order(source, by_driver, until)) {
        const auto it = by_driver.find(code);
        if (it == by_driver.end())
            continue;
        DriverSeries series{code, {}, in_lap_numbers(it->second, origin, until)};
        for (const ChartPoint& p : race_times(source, it->second, start, until)) {
            if (reference) {
                const ChartPoint* ref = at_lap(reference_times, p.lap);
                // Laps the reference driver has no time for are left out of this series.
                if (ref)
                    series.points.push_back({p.lap, ref->value - p.value, p.time});
            } else if (pace > 0) {
                // Positive means ahead of the reference: at 90 s pace a car at 2700 s after lap 30
                // scores 0, one at 2710 s scores -10.
                series.points.push_back({p.lap, p.lap * pace - p.value, p.time});
            }
        }
        out.push_back(std::move(series));
    }
    return out;
}

std::vector<DriverSeries> positions_by_lap(const ChartSource& source, std::optional<double> until) {
    const LapSummary& summary = summary_of(source);
    const LapsByDriver by_driver = laps_by_driver(source);
    const LapAxis axis(summary);
    std::vector<DriverSeries> out;
    std::map<std::string, std::size_t, std::less<>> index;
    // A driver's row is added the first time it appears, so rows keep the order of first
    // appearance; index holds positions, which stay valid as out grows.
    const auto series_of = [&](const std::string& code) -> DriverSeries& {
        const auto [it, added] = index.emplace(code, out.size());
        if (added)
            out.push_back({code, {}, {}});
        return out[it->second];
    };
    // Rows in the order of the start, so colours and legends keep their places.
    for (const LeaderCrossing& c : summary.crossings) {
        if (!known_by(c.time, until))
            break;
        for (std::size_t p = 0; p < c.order.size(); ++p)
            series_of(c.order[p])
                .points.push_back(
                    {static_cast<double>(c.completed_lap), static_cast<double>(p + 1), c.time});
    }
    for (DriverSeries& series : out) {
        if (const auto it = by_driver.find(series.code); it != by_driver.end()) {
            for (const auto& [lap, time] :
                 pit_entries(it->second, summary.session_time_origin, until))
                series.pit_laps.push_back(axis.lap_at(time));
        }
    }
    return out;
}

std::vector<DriverLapTimes> lap_times(const ChartSource& source,
                                      const std::vector<std::string>& drivers,
                                      std::optional<double> until) {
    const LapsByDriver by_driver = laps_by_driver(source);
    const std::vector<std::string> codes =
        drivers.empty() ? driver_order(source, by_driver, until) : drivers;
    std::vector<DriverLapTimes> out;
    for (const std::string& code : codes) {
        const auto it = by_driver.find(code);
        if (it == by_driver.end())
            continue;
        DriverLapTimes driver{code, {}};
        for (const DriverLap& lap : it->second) {
            const timing::Lap& row = *lap.lap;
            if (!row.LapTime || !lap.end || !known_by(*lap.end, until))
                continue;
            LapMark mark = LapMark::Normal;
            // The first matching mark wins: in-lap, then out-lap, then neutralised, so a pit lap
            // under a safety car shows as a pit lap.
            if (row.PitInTime)
                mark = LapMark::InLap;
            else if (row.PitOutTime)
                mark = LapMark::OutLap;
            else if (lap.start &&
                     neutralised_between(source, *lap.start, *lap.end) != Neutralisation::None)
                mark = LapMark::Neutralised;
            driver.laps.push_back(
                {row.LapNumber, *row.LapTime, *lap.end, tyre_compound_code(row.Compound), mark});
        }
        out.push_back(std::move(driver));
    }
    return out;
}

// The range runs from the fastest lap of any kind to the slowest normal lap, capped at 107% of the
// normal laps' median; without normal laps all laps serve. Example: normal laps 89, 90 and 101 s
// give a median of 90 s and a top of 96.3 s.
std::optional<ValueRange> lap_time_range(const std::vector<DriverLapTimes>& drivers) {
    std::vector<double> all;
    std::vector<double> normal;
    for (const DriverLapTimes& driver : drivers) {
        for (const LapTimePoint& lap : driver.laps) {
            all.push_back(lap.seconds);
            if (lap.mark == LapMark::Normal)
                normal.push_back(lap.seconds);
        }
    }
    if (all.empty())
        return std::nullopt;
    const double low = *std::min_element(all.begin(), all.end());
    const std::vector<double>& basis = normal.empty() ? all : normal;
    const double cap = 1.07 * median(basis);
    const double slowest = *std::max_element(basis.begin(), basis.end());
    return ValueRange{low, std::max(low, std::min(slowest, cap))};
}

std::vector<DriverStrategy> tyre_strategy(const ChartSource& source, std::optional<double> until) {
    const LapsByDriver by_driver = laps_by_driver(source);
    const LapSummary& summary = summary_of(source);
    const LeaderCrossing* last = last_crossing(summary, until);
    std::vector<DriverStrategy> out;
    for (const std::string& code : driver_order(source, by_driver, until)) {
        const auto it = by_driver.find(code);
        if (it == by_driver.end())
            continue;
        DriverStrategy row{code, {}, false};
        std::optional<int> stint_number;
        for (const DriverLap& lap : it->second) {
            // A lap counts on a stint once it has begun.
            if (!lap.start || !known_by(*lap.start, until))
                continue;
            const timing::Lap& l = *lap.lap;
            const int compound = tyre_compound_code(l.Compound);
            // With a stint number, a lap joins the current stint only when the number matches;
            // without one, it joins while the compound is unchanged. A new stint starts and ends
            // at its own lap.
            const bool same =
                !row.stints.empty() &&
                (l.Stint ? stint_number == l.Stint : row.stints.back().compound == compound);
            if (same) {
                row.stints.back().last_lap = l.LapNumber;
            } else {
                row.stints.push_back({l.LapNumber, l.LapNumber, compound});
                stint_number = l.Stint;
            }
        }
        if (last)
            row.retired =
                std::find(last->order.begin(), last->order.end(), code) == last->order.end();
        out.push_back(std::move(row));
    }
    return out;
}

GapSeries gap_between(const ChartSource& source, const std::string& first,
                      const std::string& second, std::optional<double> until) {
    const LapsByDriver by_driver = laps_by_driver(source);
    const double start = race_start(by_driver, summary_of(source));
    const double origin = summary_of(source).session_time_origin;
    GapSeries gap{first, second, {}, {}, {}};
    const auto a = by_driver.find(first);
    const auto b = by_driver.find(second);
    if (a == by_driver.end() || b == by_driver.end())
        return gap;
    // The gap is second's race time less first's at each lap both completed, positive when first
    // is ahead, and is stamped with the later of the two lap ends.
    const std::vector<ChartPoint> second_times = race_times(source, b->second, start, until);
    for (const ChartPoint& p : race_times(source, a->second, start, until)) {
        if (const ChartPoint* q = at_lap(second_times, p.lap))
            gap.points.push_back({p.lap, q->value - p.value, std::max(p.time, q->time)});
    }
    gap.first_pit_laps = in_lap_numbers(a->second, origin, until);
    gap.second_pit_laps = in_lap_numbers(b->second, origin, until);
    return gap;
}

}  // namespace tarvella::charts
