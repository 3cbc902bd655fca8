/*
 * Builds the two-driver lap comparison. comparison_lap picks a default lap from lap_times,
 * lap_span gives the start and end on the frames' clock that lap_trace takes, and lap_trace turns
 * those frames into samples by distance. compare_laps then lines two traces up by distance into a
 * running delta and mini-sectors. The functions keep no state between calls, and interpolate's
 * binary search relies on the non-decreasing distances that lap_trace keeps.
 */
#include "replay/charts/lap_comparison.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "replay/race_replay.h"

namespace tarvella::charts {

namespace {

// Linear interpolation of ys over increasing xs at x (held at the ends).
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    if (xs.empty())
        return 0;
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();
    // x lies strictly between the ends here, so i is between 1 and size - 1 and i - 1 is valid;
    // e.g. xs {0, 10, 20}, x = 15 gives i = 2 and share 0.5.
    const auto it = std::upper_bound(xs.begin(), xs.end(), x);
    const std::size_t i = static_cast<std::size_t>(it - xs.begin());
    const double span = xs[i] - xs[i - 1];
    const double share = span > 0 ? (x - xs[i - 1]) / span : 0;
    return ys[i - 1] + share * (ys[i] - ys[i - 1]);
}

// Linear scan; the first row matching both driver and lap wins.
const timing::Lap* find_lap(const ChartSource& source, const std::string& code, int lap) {
    if (!source.laps)
        return nullptr;
    for (const timing::Lap& row : *source.laps) {
        if (row.Driver == code && row.LapNumber == lap)
            return &row;
    }
    return nullptr;
}

}  // namespace

std::optional<int> comparison_lap(const ChartSource& source, const std::string& code,
                                  std::optional<double> until) {
    std::optional<int> best;
    double best_time = 0;
    for (const DriverLapTimes& driver : lap_times(source, {code}, until)) {
        for (const LapTimePoint& lap : driver.laps) {
            // Lap 1 is skipped along with in- and out-laps, but neutralised laps are not; the
            // strict < keeps the earlier lap on equal times.
            if (lap.mark == LapMark::InLap || lap.mark == LapMark::OutLap || lap.lap == 1)
                continue;
            if (!best || lap.seconds < best_time) {
                best = lap.lap;
                best_time = lap.seconds;
            }
        }
    }
    return best;
}

std::optional<std::pair<double, double>> lap_span(const ChartSource& source,
                                                  const std::string& code, int lap) {
    const timing::Lap* row = find_lap(source, code, lap);
    if (!row || !row->LapStartTime || !row->LapTime)
        return std::nullopt;
    // Without a summary the origin is 0, so session times are used unshifted.
    const double origin = source.summary ? source.summary->session_time_origin : 0;
    return std::pair{*row->LapStartTime - origin, *row->LapStartTime + *row->LapTime - origin};
}

LapTrace lap_trace(const RaceReplay& replay, const std::string& code, int lap, double start,
                   double end) {
    LapTrace trace;
    trace.code = code;
    trace.lap = lap;
    const int n = replay.frame_count();
    if (n == 0)
        return trace;
    // The window is widened outward to whole frames and clamped, e.g. start × FPS of 308.5 gives
    // frame 308 and end × FPS of 400.2 gives frame 401.
    const int first = std::clamp(static_cast<int>(std::floor(start * FPS)), 0, n - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(end * FPS)), 0, n - 1);
    double t0 = 0;
    for (int i = first; i <= last; ++i) {
        const auto& frame = replay.frame(i);
        const DriverEntry* e = frame.driver(code);
        // This drops frames from neighbouring laps that the widened window takes in.
        if (!e || e->lap != lap)
            continue;
        const double d = e->dist;
        // The distance never goes back within a lap: a sample that would is
        // noise around the line.
        if (!trace.distance.empty() && d < trace.distance.back())
            continue;
        // Times count from the first kept sample, not from `start`, so trace.time begins at 0.
        if (trace.distance.empty())
            t0 = frame.t;
        trace.distance.push_back(d);
        trace.time.push_back(frame.t - t0);
        trace.speed.push_back(e->speed);
        trace.throttle.push_back(e->throttle);
        trace.brake.push_back(e->brake);
        trace.gear.push_back(e->gear);
        trace.x.push_back(e->x);
        trace.y.push_back(e->y);
    }
    return trace;
}

LapComparison compare_laps(LapTrace first, LapTrace second, int sectors) {
    LapComparison out;
    out.first = std::move(first);
    out.second = std::move(second);
    // Fewer than two samples in either trace leaves the delta and mini-sectors empty.
    if (out.first.empty() || out.second.empty())
        return out;
    const LapTrace& a = out.first;
    const LapTrace& b = out.second;
    // Both laps are compared only over the distance both covered.
    const double length = std::min(a.distance.back(), b.distance.back());
    for (std::size_t i = 0; i < a.distance.size() && a.distance[i] <= length; ++i) {
        out.delta_distance.push_back(a.distance[i]);
        // If the first lap reaches 500 m at 10.0 s and the second at 10.3 s, the delta there is
        // 0.3.
        out.delta.push_back(interpolate(b.distance, b.time, a.distance[i]) - a.time[i]);
    }
    // A count below 1 becomes a single sector over the whole common length.
    sectors = std::max(1, sectors);
    for (int s = 0; s < sectors; ++s) {
        MiniSector m;
        m.from = length * s / sectors;
        m.to = length * (s + 1) / sectors;
        const double time_a =
            interpolate(a.distance, a.time, m.to) - interpolate(a.distance, a.time, m.from);
        const double time_b =
            interpolate(b.distance, b.time, m.to) - interpolate(b.distance, b.time, m.from);
        // Equal times go to the first lap.
        m.faster = time_b < time_a ? 1 : 0;
        for (std::size_t i = 0; i < a.distance.size(); ++i) {
            // A point exactly on a border lands in both neighbouring sectors, so their lines join.
            if (a.distance[i] >= m.from && a.distance[i] <= m.to) {
                m.x.push_back(a.x[i]);
                m.y.push_back(a.y[i]);
            }
        }
        out.mini_sectors.push_back(std::move(m));
    }
    return out;
}

}  // namespace tarvella::charts
