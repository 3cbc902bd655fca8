#include <algorithm>
#include <cmath>
#include <numeric>

#include "timing/demo/random.h"
#include "timing/demo/sim.h"

namespace tarvella::timing::demo {

namespace {

double round_ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

struct SegmentTimes {
    double start, end;
};

}  // namespace

SessionPlan plan_qualifying(const Weekend& weekend, const std::string& identifier) {
    const Circuit& c = *weekend.circuit;
    Rng rng(session_seed(weekend, identifier, "quali"));
    const bool sprint = identifier == "SQ";
    // Segment lengths and breaks, seconds.
    const double lengths[3] = {sprint ? 720.0 : 1080.0, sprint ? 600.0 : 900.0,
                               sprint ? 480.0 : 720.0};
    const double breaks[2] = {sprint ? 300.0 : 420.0, sprint ? 300.0 : 480.0};
    SegmentTimes seg[3];
    double t = 300.0;
    for (int s = 0; s < 3; ++s) {
        seg[s] = {t, t + lengths[s]};
        t = seg[s].end + (s < 2 ? breaks[s] : 0.0);
    }
    const double session_end = seg[2].end + 600.0;
    WeatherModel weather(session_seed(weekend, identifier, "weather"), weekend.rainy, seg[0].start,
                         seg[2].end);

    SessionPlan plan;
    const std::size_t n = weekend.lineup.size();
    std::vector<int> next_lap(n, 1), stints(n, 0);
    std::vector<std::vector<std::optional<double>>> best(3, std::vector<std::optional<double>>(n));
    std::vector<PlannedLap> laps;
    std::vector<int> knocked_out[2];

    std::vector<int> field(n);
    std::iota(field.begin(), field.end(), 0);
    const double base = c.lap_time_base;
    const double evolution_span = seg[2].end - seg[0].start;

    for (int s = 0; s < 3; ++s) {
        for (int car : field) {
            const DriverInfo& d = weekend.lineup[static_cast<std::size_t>(car)];
            const double flying_estimate = base + d.pace + 3.0;
            const double out_estimate = 1.5 * base + 15.0;
            int runs = s == 0 ? rng.integer(2, 3) : 2;
            std::vector<double> run_starts;
            const double last_start = seg[s].end - out_estimate - rng.uniform(20.0, 80.0);
            double first_start = seg[s].start + rng.uniform(20.0, 0.3 * lengths[s]);
            run_starts.push_back(first_start);
            if (runs == 3)
                run_starts.push_back((first_start + last_start) / 2.0 + rng.uniform(-40.0, 40.0));
            run_starts.push_back(last_start);
            double free_from = 0.0;
            for (double run_start : run_starts) {
                if (run_start < free_from)
                    continue;  // still in the garage from the previous run
                const int flying = rng.chance(0.2) ? 2 : 1;
                double now = run_start;
                const double w = weather.wetness(now);
                const int category = wanted_category(w);
                int compound = category == 0 ? (s == 0 && rng.chance(0.1) ? 1 : 0) : category + 2;
                const int stint = ++stints[static_cast<std::size_t>(car)];
                int life = 1;
                const std::string condition = weather.condition(now);
                // Out-lap: from the pit lane, slow, no lap time and no first sector.
                PlannedLap out;
                out.car = car;
                out.lap_number = next_lap[static_cast<std::size_t>(car)]++;
                out.start = now;
                out.plan.pit_out = true;
                out.f_hint = base / (flying_estimate + condition_penalty(compound, w)) * 0.72;
                out.compound = compound;
                out.tyre_life = life++;
                out.stint = stint;
                out.has_time = false;
                out.has_sector1 = false;
                out.condition = condition;
                now += round_ms(plan_lap_time(c, out.plan, out.f_hint));
                laps.push_back(out);
                for (int k = 0; k < flying; ++k) {
                    const double wet = weather.wetness(now);
                    double time = base + d.pace + compound_offset(compound) + 10.0 * 0.032 +
                                  condition_penalty(compound, wet) -
                                  0.3 * (now - seg[0].start) / evolution_span +
                                  (s == 0 ? 0.15 : (s == 1 ? 0.05 : -0.05)) +
                                  rng.normal(0.0, 0.6 * d.consistency);
                    if (k == 1)
                        time += rng.uniform(-0.1, 0.4);  // second push on warmer, older tyres
                    if (rng.chance(0.1))
                        time += rng.uniform(0.3, 1.5);  // a mistake
                    PlannedLap fly;
                    fly.car = car;
                    fly.lap_number = next_lap[static_cast<std::size_t>(car)]++;
                    fly.start = now;
                    fly.plan.drs = category == 0 ? DrsMode::Open : DrsMode::Off;
                    fly.target = round_ms(time);
                    fly.compound = compound;
                    fly.tyre_life = life++;
                    fly.stint = stint;
                    fly.deleted = rng.chance(0.06);  // track limits
                    fly.condition = weather.condition(now);
                    if (!fly.deleted) {
                        auto& b = best[static_cast<std::size_t>(s)][static_cast<std::size_t>(car)];
                        if (!b || *fly.target < *b)
                            b = fly.target;
                    }
                    now += *fly.target;
                    laps.push_back(fly);
                }
                // In-lap: back to the pits; no time and no third sector.
                PlannedLap in;
                in.car = car;
                in.lap_number = next_lap[static_cast<std::size_t>(car)]++;
                in.start = now;
                in.plan.pit_in = true;
                in.f_hint = base /
                            (flying_estimate + condition_penalty(compound, weather.wetness(now))) *
                            0.7;
                in.target = round_ms(plan_lap_time(c, in.plan, in.f_hint));
                in.compound = compound;
                in.tyre_life = life++;
                in.stint = stint;
                in.has_time = false;
                in.has_sector3 = false;
                in.condition = weather.condition(now);
                now += *in.target;
                laps.push_back(in);
                free_from = now + 90.0;
            }
        }
        // Knock-out: the slowest five leave after Q1 and Q2.
        const auto& times = best[static_cast<std::size_t>(s)];
        std::stable_sort(field.begin(), field.end(), [&](int a, int b) {
            const auto& ta = times[static_cast<std::size_t>(a)];
            const auto& tb = times[static_cast<std::size_t>(b)];
            if (ta && tb)
                return *ta < *tb;
            return ta.has_value() && !tb.has_value();
        });
        if (s < 2) {
            knocked_out[s].assign(field.end() - 5, field.end());
            field.resize(field.size() - 5);
        }
    }

    // Classification: Q3 order, then the Q2 and the Q1 knock-outs.
    std::vector<int> order = field;
    order.insert(order.end(), knocked_out[1].begin(), knocked_out[1].end());
    order.insert(order.end(), knocked_out[0].begin(), knocked_out[0].end());

    // Drivers in classification order; laps re-indexed to that order.
    std::vector<int> rank(n);
    for (std::size_t i = 0; i < order.size(); ++i)
        rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    for (int car : order)
        plan.drivers.push_back(weekend.lineup[static_cast<std::size_t>(car)]);
    for (auto& lap : laps)
        lap.car = rank[static_cast<std::size_t>(lap.car)];
    std::stable_sort(laps.begin(), laps.end(), [](const PlannedLap& a, const PlannedLap& b) {
        return a.car != b.car ? a.car < b.car : a.lap_number < b.lap_number;
    });
    plan.laps = std::move(laps);

    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto car = static_cast<std::size_t>(order[i]);
        const DriverInfo& d = weekend.lineup[car];
        ResultRow row;
        row.DriverNumber = d.number;
        row.Abbreviation = d.code;
        row.FullName = d.full_name;
        row.Position = static_cast<int>(i) + 1;
        row.Q1 = best[0][car];
        row.Q2 = best[1][car];
        row.Q3 = best[2][car];
        row.Status = "";
        plan.results.push_back(row);
    }

    plan.segment_starts = {seg[1].start, seg[2].start};
    plan.status.push_back({0.0, "1"});
    if (rng.chance(0.4)) {
        const double at = rng.uniform(seg[0].start, seg[2].end - 120.0);
        plan.status.push_back({round_ms(at), "2"});
        plan.status.push_back({round_ms(at + rng.uniform(20.0, 70.0)), "1"});
    }
    plan.weather = weather.table(session_end);
    return plan;
}

}  // namespace tarvella::timing::demo
