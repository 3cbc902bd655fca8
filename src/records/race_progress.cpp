#include "records/race_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tarvella::race_progress {

namespace {

// Whole lap number of a sample; the lap column holds whole numbers.
int lap_of(double lap) {
    return std::isfinite(lap) ? static_cast<int>(std::lround(lap)) : 0;
}

double finite_or_zero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// Longest distance of each lap of one car, keyed by lap number.
std::map<int, double> lap_lengths(const CarSamples& car) {
    std::map<int, double> lengths;
    for (std::size_t i = 0; i < car.t->size(); ++i) {
        double& length = lengths[lap_of((*car.lap)[i])];
        length = std::max(length, finite_or_zero((*car.dist)[i]));
    }
    return lengths;
}

}  // namespace

double common_lap_length(const std::vector<CarSamples>& cars) {
    std::vector<double> completed;
    double longest = 0;
    for (const CarSamples& car : cars) {
        const auto lengths = lap_lengths(car);
        for (auto it = lengths.begin(); it != lengths.end(); ++it) {
            longest = std::max(longest, it->second);
            if (std::next(it) != lengths.end() && it->second > 0)
                completed.push_back(it->second);
        }
    }
    if (completed.empty())
        return std::max(1.0, longest);
    const auto middle = completed.begin() + static_cast<std::ptrdiff_t>(completed.size() / 2);
    std::nth_element(completed.begin(), middle, completed.end());
    return std::max(1.0, *middle);
}

std::vector<double> sample_progress(const CarSamples& car, double lap_length,
                                    bool last_lap_completed) {
    const auto lengths = lap_lengths(car);
    const int last_lap = lengths.empty() ? 0 : lengths.rbegin()->first;
    std::vector<double> progress(car.t->size());
    double highest = 0;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        const int lap = lap_of((*car.lap)[i]);
        const double dist = std::max(0.0, finite_or_zero((*car.dist)[i]));
        const bool completed = lap != last_lap || last_lap_completed;
        const double own = lengths.at(lap);
        // A completed lap ends exactly at the line; an unfinished one is read
        // against the common length and stays short of the line.
        const double share =
            completed ? (own > 0 ? dist / own : 1.0) : std::min(dist / lap_length, 0.9999);
        const double value = (std::max(lap, 1) - 1 + share) * lap_length;
        highest = i == 0 ? value : std::max(highest, value);
        progress[i] = highest;
    }
    return progress;
}

LapPosition lap_position(double progress, double lap_length, int first_lap, int last_lap) {
    LapPosition at;
    const int lap = static_cast<int>(std::floor(progress / lap_length)) + 1;
    at.lap = std::clamp(lap, std::max(1, first_lap), std::max(first_lap, last_lap));
    at.dist = std::clamp(progress - (at.lap - 1) * lap_length, 0.0, lap_length);
    return at;
}

bool is_retirement_status(const std::string& status) {
    if (status.empty() || status == "Finished" || status == "Lapped")
        return false;
    return status.front() != '+';  // "+1 Lap", "+2 Laps"
}

void order_frame(double t, std::span<const double> progress,
                 const std::vector<CarOutcome>& outcomes, std::vector<std::size_t>& order,
                 std::vector<CarState>& states, PassMemory* memory) {
    const std::size_t n = outcomes.size();
    states.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        const CarOutcome& car = outcomes[c];
        if (car.retired)
            states[c] = t >= car.stop_time ? CarState::Out : CarState::Running;
        else
            // The frame whose interval holds the car's last sample shows it finished.
            states[c] = t + DT > car.end_time ? CarState::Finished : CarState::Running;
    }
    const auto classified = [&](std::size_t c) {
        return outcomes[c].classified.value_or(static_cast<int>(n + c));
    };
    // A finished car stands where it crossed the line for the last time.
    const auto progress_of = [&](std::size_t c) -> double {
        return states[c] == CarState::Finished ? outcomes[c].final_progress : progress[c];
    };
    const auto ahead = [&](std::size_t a, std::size_t b) {
        const bool out_a = states[a] == CarState::Out;
        const bool out_b = states[b] == CarState::Out;
        if (out_a != out_b)
            return out_b;
        const bool both_classified = outcomes[a].classified && outcomes[b].classified &&
                                     *outcomes[a].classified != *outcomes[b].classified;
        if (out_a) {
            // The classification knows best; else the latest retirement first.
            if (both_classified)
                return *outcomes[a].classified < *outcomes[b].classified;
            if (outcomes[a].stop_time != outcomes[b].stop_time)
                return outcomes[a].stop_time > outcomes[b].stop_time;
            if (classified(a) != classified(b))
                return classified(a) < classified(b);
            return a < b;
        }
        const bool done_a = states[a] == CarState::Finished;
        const bool done_b = states[b] == CarState::Finished;
        // Finishing order: the classification (it includes penalties), else
        // the distance, else who reached the line first.
        if (done_a && done_b && both_classified)
            return *outcomes[a].classified < *outcomes[b].classified;
        if (progress_of(a) != progress_of(b))
            return progress_of(a) > progress_of(b);
        if (done_a != done_b)
            return done_a;
        if (done_a && outcomes[a].end_time != outcomes[b].end_time)
            return outcomes[a].end_time < outcomes[b].end_time;
        return a < b;
    };
    // On the first frame there is no order to keep: the exact one stands.
    const bool first_frame = order.size() != n;
    if (first_frame) {
        order.resize(n);
        for (std::size_t c = 0; c < n; ++c)
            order[c] = c;
    }
    // Two running cars side by side swap only once one is clearly in front,
    // so that the order does not flicker on the noise of a few centimetres.
    if (memory != nullptr && memory->swapped_at.size() != n * n)
        memory->swapped_at.assign(n * n, -std::numeric_limits<double>::infinity());
    const auto both_running = [&](std::size_t a, std::size_t b) {
        return !first_frame && states[a] == CarState::Running && states[b] == CarState::Running;
    };
    const auto passes = [&](std::size_t moving, std::size_t in_front) {
        if (both_running(moving, in_front)) {
            if (memory != nullptr && t - memory->swapped_at[moving * n + in_front] < PASS_HOLD)
                return false;
            return progress[moving] > progress[in_front] + PASS_MARGIN;
        }
        return ahead(moving, in_front);
    };
    // The order changes little from frame to frame: an insertion sort from the
    // previous order finishes in a few steps.
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t moving = order[k];
        std::size_t j = k;
        while (j > 0 && passes(moving, order[j - 1])) {
            if (memory != nullptr && both_running(moving, order[j - 1]))
                memory->swapped_at[moving * n + order[j - 1]] =
                    memory->swapped_at[order[j - 1] * n + moving] = t;
            order[j] = order[j - 1];
            --j;
        }
        order[j] = moving;
    }
}

}  // namespace tarvella::race_progress
