/*
 * Works out which session time is shown for a given delay. Each delay passes through clamp_delay
 * first, so the text, the nudges, the shown time and the sync key all use one value rounded to
 * tenths.
 */
#include "replay/broadcast_delay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvella::replay {

double clamp_delay(double seconds) {
    if (std::isnan(seconds))
        return 0.0;
    const double tenths = std::round(std::clamp(seconds, 0.0, kMaxBroadcastDelay) * 10.0);
    return tenths / 10.0;
}

std::string delay_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", clamp_delay(seconds));
    return text;
}

double nudged_delay(double delay, double step) {
    return clamp_delay(clamp_delay(delay) + step);
}

double shown_time(double edge, double delay, double start) {
    return std::max(start, edge - clamp_delay(delay));
}

std::optional<double> synced_delay(const std::vector<double>& leader_crossings, double edge,
                                   double current_delay) {
    const double shown = edge - clamp_delay(current_delay);
    std::optional<double> best;
    for (const double crossing : leader_crossings) {
        if (crossing > edge)
            break;
        // Only a strictly closer crossing replaces the best, so of two equally near crossings the
        // earlier one is kept; the scan stops at the first crossing past the edge.
        if (!best || std::abs(crossing - shown) < std::abs(*best - shown))
            best = crossing;
    }
    if (!best)
        return std::nullopt;
    return clamp_delay(edge - *best);
}

}  // namespace tarvella::replay
