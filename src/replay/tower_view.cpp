/*
 * Builds the timing-tower rows for one frame view as of the view's time. Each row gets its gaps,
 * an OUT or PIT mark, its tyre, places gained, pit stops, last and best laps and the sectors
 * shown, all judged from laps and feed samples dated at or before that time. In a race, gaps come
 * from the feed's samples when a driver has any, and otherwise from the mark times the car ahead
 * set along the lap, interpolated to the car's progress. In qualifying, gaps compare best laps,
 * and only laps from the part under way count toward them.
 */
#include "replay/tower_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "replay/race_result.h"

namespace tarvella {

namespace {

// A missing sample gives an empty cell and the leader gets "-". Otherwise a timed gap shows as
// "+s.sss" and the rest as laps down, which is empty for 0 laps.
std::string feed_gap_text(const std::optional<FeedGap>& gap) {
    if (!gap)
        return "";
    if (gap->Leader)
        return "-";
    if (gap->Value)
        return tower_seconds_text(*gap->Value);
    return laps_down_text(gap->Laps);
}

// The latest feed sample at or before `now`.
const TowerGap* feed_gap_at(const TowerDriver& driver, double now) {
    // The samples must be sorted by t: upper_bound finds the first sample after now, so the one
    // before it is the latest at or before now, and there is none when every sample is later.
    const auto it = std::upper_bound(driver.gaps.begin(), driver.gaps.end(), now,
                                     [](double t, const TowerGap& g) { return t < g.t; });
    return it == driver.gaps.begin() ? nullptr : &*(it - 1);
}

bool completed_by(const TowerLap& lap, double now) {
    // A lap is done only when both its start and its time are known and its end, start plus time,
    // is not after now.
    return lap.start && lap.lap_time && *lap.start + *lap.lap_time <= now;
}

// Qualifying: the gaps between best laps, to the car in front and to the
// first; a car without a time has none.
void best_lap_gaps(std::vector<TowerRow>& rows) {
    // The rows are in best-lap order, so row i compares with row i-1 for its first cell and with
    // row 0 for its second. The first row shows "-" in both, and a missing time on either side
    // leaves the cell empty.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<double>& best = rows[i].best_lap.seconds;
        if (i == 0) {
            rows[i].gaps = {"-", "-"};
            continue;
        }
        const auto behind = [&](const TowerRow& ahead) {
            if (!best || !ahead.best_lap.seconds)
                return std::string();
            // A car ahead with a slower best lap would give a negative difference, which
            // tower_seconds_text prints as "+0.000".
            return tower_seconds_text(*best - *ahead.best_lap.seconds);
        };
        rows[i].gaps = {behind(rows[i - 1]), behind(rows.front())};
    }
}

}  // namespace

double qualifying_part_start(const std::vector<double>& part_starts, double now) {
    // The result is the last listed start at or before now, which is the latest one when the
    // starts are in time order. Before any start it is -infinity, so every lap counts.
    double start = -std::numeric_limits<double>::infinity();
    for (const double t : part_starts) {
        if (t <= now)
            start = t;
    }
    return start;
}

int qualifying_part(const std::vector<double>& part_starts, double now) {
    // Parts are numbered from 1, and each start at or before now adds one; e.g. starts {0, 1200}
    // at now 1500 give 3.
    return 1 + static_cast<int>(std::count_if(part_starts.begin(), part_starts.end(),
                                              [&](double t) { return t <= now; }));
}

std::optional<double> time_behind(const TowerDriver& ahead, double ahead_progress, double progress,
                                  double now, double mark_spacing) {
    const std::vector<float>& marks = ahead.mark_times;
    if (marks.empty() || mark_spacing <= 0 || progress < 0)
        return std::nullopt;
    // Mark i lies at i*mark_spacing metres, and the time the car ahead passed the car's progress
    // is interpolated between marks i and i+1. E.g. spacing 100 and progress 250 give k=2.5 and
    // i=2; with marks 40.0 and 42.0 the passing time is 41.0, so at now 43.5 the car is 2.5 s
    // behind.
    const double k = progress / mark_spacing;
    const auto i = static_cast<std::size_t>(std::floor(k));
    // Progress beyond the last mark of the car ahead gives no gap.
    if (i >= marks.size())
        return std::nullopt;
    const double at_i = marks[i];
    const double p_i = static_cast<double>(i) * mark_spacing;
    double passed = at_i;
    if (i + 1 < marks.size()) {
        passed = at_i + (k - static_cast<double>(i)) * (double(marks[i + 1]) - at_i);
    } else {
        // Between its last mark and where it is now, or, once it has
        // stopped there (finished, retired), where it first got to.
        double end = ahead_progress;
        double end_at = now;
        // When the car ahead has stopped at end_progress past mark i and is still there, the
        // interpolation runs to where and when it stopped. Otherwise a car behind it would be
        // timed against a clock that keeps running.
        if (ahead.end_progress > p_i && ahead_progress >= ahead.end_progress) {
            end = ahead.end_progress;
            end_at = std::min(now, ahead.end_time);
        }
        // If the car ahead is at or before mark i, passed stays at mark i's time; the min caps the
        // fraction at 1, so passed never goes beyond end_at.
        if (end > p_i)
            passed = at_i + std::min(1.0, (progress - p_i) / (end - p_i)) * (end_at - at_i);
    }
    return std::max(0.0, now - passed);
}

bool in_pit_lane(const TowerDriver& driver, double now) {
    // These track the latest pit entry and the latest exit at or before now; the car is in the
    // lane only when it has entered and that entry is later than its last exit.
    double last_in = -std::numeric_limits<double>::infinity();
    double last_out = last_in;
    for (const TowerLap& lap : driver.laps) {
        if (lap.pit_in && *lap.pit_in <= now)
            last_in = std::max(last_in, *lap.pit_in);
        if (lap.pit_out && *lap.pit_out <= now)
            last_out = std::max(last_out, *lap.pit_out);
    }
    return std::isfinite(last_in) && last_in > last_out;
}

std::vector<TowerGapTexts> tower_gap_texts(const TowerTable& table,
                                           const std::vector<TowerCarInput>& order, double now,
                                           double lap_length) {
    std::vector<TowerGapTexts> out(order.size());
    // A car that took the flag is compared as of its own finish, so it
    // keeps the gaps it crossed the line with.
    const auto behind_text = [&](const TowerCarInput& car, const TowerCarInput& ahead, double at) {
        const double metres = ahead.progress - car.progress;
        // A whole lap or more of distance shows as laps down, floored; e.g. 1.7 laps gives "+1
        // LAP". Without a lap length, laps down never show.
        if (lap_length > 0 && metres >= lap_length)
            return laps_down_text(static_cast<int>(std::floor(metres / lap_length)));
        const TowerDriver* a = table.driver(ahead.code);
        const auto seconds =
            a ? time_behind(*a, ahead.progress, car.progress, at, table.mark_spacing)
              : std::nullopt;
        return seconds ? tower_seconds_text(*seconds) : std::string();
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TowerCarInput& car = order[i];
        const TowerDriver* driver = table.driver(car.code);
        TowerGapTexts& texts = out[i];
        // Checks run in order: a car that is out shows OUT, a car in the pit lane PIT, the first
        // car "-", then come the feed gaps, then the mark-based gaps.
        if (car.state == CarState::Out) {
            texts = {"OUT", "OUT"};
            continue;
        }
        if (driver && in_pit_lane(*driver, now)) {
            texts = {"PIT", "PIT"};
            continue;
        }
        if (i == 0) {
            texts = {"-", "-"};
            continue;
        }
        // A driver with any feed samples uses only them: before its first sample the cells stay
        // empty rather than falling back to the marks.
        if (driver && !driver->gaps.empty()) {
            if (const TowerGap* g = feed_gap_at(*driver, now))
                texts = {feed_gap_text(g->to_ahead), feed_gap_text(g->to_leader)};
            continue;
        }
        // A finished car is compared as of its finish time, or now if that is earlier.
        const double as_of = car.state == CarState::Finished && driver && driver->finish_time
                                 ? std::min(now, *driver->finish_time)
                                 : now;
        texts.gap = behind_text(car, order.front(), as_of);
        texts.interval = behind_text(car, order[i - 1], as_of);
    }
    return out;
}

std::string tower_seconds_text(double seconds) {
    char buf[32];
    // A negative gap prints as "+0.000".
    std::snprintf(buf, sizeof buf, "+%.3f", std::max(0.0, seconds));
    return buf;
}

std::string tower_time_text(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return "";
    const long long ms = std::llround(*seconds * 1000);
    char buf[32];
    // E.g. 83.4567 s rounds to 83457 ms and shows "1:23.457"; 59.9996 s rounds to 60000 ms, so it
    // shows "1:00.000" rather than a seconds-only time.
    if (ms >= 60'000)
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", ms / 60'000, ms / 1000 % 60,
                      ms % 1000);
    else
        std::snprintf(buf, sizeof buf, "%lld.%03lld", ms / 1000, ms % 1000);
    return buf;
}

void build_tower_rows(const TowerTable& table, const FrameView& view, double lap_length,
                      std::vector<TowerRow>& rows) {
    const double now = view.t;
    std::vector<TowerCarInput> order;
    order.reserve(view.cars.size());
    for (const CarView& car : view.cars)
        order.push_back({car.code, car.entry->progress, car.state});
    // Qualifying rows get empty gap pairs here; best_lap_gaps fills them after the best laps are
    // known.
    const std::vector<TowerGapTexts> gaps = table.by_best_lap
                                                ? std::vector<TowerGapTexts>(order.size())
                                                : tower_gap_texts(table, order, now, lap_length);

    // In qualifying, only the part under way counts for the best laps.
    const double part_start = table.by_best_lap ? qualifying_part_start(table.part_starts, now)
                                                : -std::numeric_limits<double>::infinity();
    const auto counts = [&](const TowerLap& lap) {
        // completed_by already checks that start and lap_time are set, and the dereferences here
        // and below rely on that.
        return !lap.deleted && completed_by(lap, now) && *lap.start >= part_start;
    };
    // The quickest lap completed by now, over every car (deleted laps never count).
    double overall_best = std::numeric_limits<double>::infinity();
    // If no lap counts, overall_best stays infinite, and no row has a best lap to mark.
    for (const TowerDriver& d : table.drivers)
        for (const TowerLap& lap : d.laps)
            if (counts(lap))
                overall_best = std::min(overall_best, *lap.lap_time);

    rows.resize(view.cars.size());
    for (std::size_t i = 0; i < view.cars.size(); ++i) {
        const CarView& car = view.cars[i];
        TowerRow& row = rows[i];
        // Each row is reset because rows may come from an earlier call, and fields not set below
        // would otherwise carry over.
        row = TowerRow{};
        row.code = car.code;
        row.color = car.color;
        row.position = car.position;
        row.gaps = gaps[i];
        row.tyre = car.entry->tyre;
        // A non-finite tyre life shows 0, and a negative one clamps to 0; the rest is truncated to
        // whole laps.
        row.tyre_age = std::isfinite(car.entry->tyre_life)
                           ? static_cast<int>(std::max(0.0f, car.entry->tyre_life))
                           : 0;
        row.out = car.out();
        const TowerDriver* d = table.driver(car.code);
        if (d == nullptr)
            continue;
        if (d->start_position > 0 && !table.by_best_lap)  // no start in qualifying
            row.places_gained = d->start_position - car.position;

        const TowerLap* current = nullptr;
        const TowerLap* previous = nullptr;
        for (const TowerLap& lap : d->laps) {
            // A stop counts from its pit entry, so a car still in the lane already has that stop
            // counted.
            if (lap.pit_in && *lap.pit_in <= now)
                ++row.pit_stops;
            if (completed_by(lap, now)) {
                // The laps are walked in stored order, so last_lap ends as the last completed lap
                // in that order, and current and previous end as the last two laps started.
                row.last_lap = {lap.lap_time, lap.lap_mark};
                if (counts(lap) && (!row.best_lap.seconds || *lap.lap_time < *row.best_lap.seconds))
                    row.best_lap.seconds = lap.lap_time;
            }
            if (lap.start && *lap.start <= now) {
                previous = current;
                current = &lap;
            }
        }
        // A best lap equal to the overall best is marked OverallBest, so cars tied on time both
        // get that mark.
        if (row.best_lap.seconds)
            row.best_lap.mark = *row.best_lap.seconds <= overall_best ? TimingMark::OverallBest
                                                                      : TimingMark::PersonalBest;
        // Sectors of the lap under way as they are set; until its first one
        // is, those of the lap before.
        const auto sectors_done = [&](const TowerLap& lap) {
            std::array<bool, 3> done{};
            double elapsed = 0;
            // A sector counts as done when it and every sector before it have times whose sum from
            // the lap's start is at or before now; the first missing time stops the walk.
            for (std::size_t s = 0; s < 3; ++s) {
                if (!lap.sectors[s])
                    break;
                elapsed += *lap.sectors[s];
                done[s] = lap.start && *lap.start + elapsed <= now;
            }
            return done;
        };
        if (current) {
            std::array<bool, 3> done = sectors_done(*current);
            const TowerLap* shown = current;
            // Until the current lap's first sector is done, the previous lap's sectors show, so
            // the columns do not go blank at each line crossing.
            if (!done[0] && previous) {
                shown = previous;
                done = sectors_done(*previous);
            }
            for (std::size_t s = 0; s < 3; ++s) {
                if (!done[s])
                    continue;
                row.sectors[s] = {shown->sectors[s], shown->sector_marks[s]};
                row.minis[s] = shown->minis[s];
            }
        }
    }
    // This runs last because it reads every row's best lap.
    if (table.by_best_lap)
        best_lap_gaps(rows);
}

std::vector<TowerRow> build_tower_rows(const TowerTable& table, const FrameView& view,
                                       double lap_length) {
    std::vector<TowerRow> rows;
    build_tower_rows(table, view, lap_length, rows);
    return rows;
}

}  // namespace tarvella
