/*
 * Three pure scans over one lap's samples. speed_minima goes once round the closed lap, switching
 * between seeking a low and tracking the following high. braking_zones counts runs of brake-on
 * samples, and full_throttle_share sums the intervals spent at full throttle.
 */
#include "timing/demo/lap_measures.h"

#include <algorithm>
#include <iterator>

namespace tarvella::timing::demo {

std::vector<SpeedMinimum> speed_minima(const std::vector<double>& speed, double prominence) {
    std::vector<SpeedMinimum> minima;
    const std::size_t n = speed.size();
    // With fewer than three samples no minimum can have samples on both sides.
    if (n < 3)
        return minima;
    // Start at the fastest sample: a minimum never straddles it, so going once
    // round the closed lap from there sees every corner exactly once.
    const auto start = static_cast<std::size_t>(
        std::distance(speed.begin(), std::max_element(speed.begin(), speed.end())));
    bool seeking_low = true;
    double high = speed[start];
    SpeedMinimum low{start, speed[start]};
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (start + k) % n;
        const double v = speed[i];
        if (seeking_low) {
            if (v < low.speed)
                low = {i, v};
            // A low is recorded only once the speed has risen `prominence` above it. With
            // prominence 10 and speeds 300, 250, 80, 90, the low settles at 80, and the 90 that
            // follows confirms it. Seeking a high then starts from 90.
            if (high - low.speed >= prominence && v - low.speed >= prominence) {
                minima.push_back(low);
                seeking_low = false;
                high = v;
            }
        } else {
            high = std::max(high, v);
            // The next low is sought only after the speed falls `prominence` below the running
            // high, so small wiggles between corners add no minima.
            if (high - v >= prominence) {
                seeking_low = true;
                low = {i, v};
            }
        }
    }
    return minima;
}

int braking_zones(const std::vector<double>& time, const std::vector<double>& brake,
                  double min_duration) {
    const std::size_t n = std::min(time.size(), brake.size());
    int zones = 0;
    std::size_t i = 0;
    while (i < n) {
        if (brake[i] < 0.5) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        while (i < n && brake[i] >= 0.5)
            ++i;
        // A run reaching the trace's end is measured to the last sample's time. With times 0,
        // 0.25, 0.5, 0.75 and brake 0, 1, 1, 0 the run lasts 0.75 - 0.25 = 0.5 s and counts at the
        // default.
        const double end = i < n ? time[i] : time[n - 1];
        if (end - time[first] >= min_duration)
            ++zones;
    }
    return zones;
}

double full_throttle_share(const std::vector<double>& time, const std::vector<double>& throttle,
                           double full) {
    const std::size_t n = std::min(time.size(), throttle.size());
    // Two samples and a positive time span are needed to divide by.
    if (n < 2 || time[n - 1] <= time[0])
        return 0.0;
    double flat_out = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Each sample covers the interval up to the next; the last sample adds no time.
        if (throttle[i] >= full)
            flat_out += time[i + 1] - time[i];
    }
    return flat_out / (time[n - 1] - time[0]);
}

}  // namespace tarvella::timing::demo
