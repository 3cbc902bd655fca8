/*
 * Turns a LapPlan into a lap on a circuit. build scales the reference speeds by a pace factor,
 * applies slow zones, DRS, the pit limit and stops, caps speeds by braking and acceleration, and
 * integrates time. solve_pace searches for the factor that hits a target lap time, and timed_nodes
 * stretches the resulting times to land on it exactly. time_lap reads sector and pit times from
 * those nodes, and render_lap samples the same nodes into telemetry, so timing and telemetry share
 * one speed profile.
 */
#include "timing/demo/lap_trace.h"

#include <algorithm>
#include <cmath>

#include "lib/numeric.h"
#include "timing/demo/random.h"

namespace tarvella::timing::demo {

namespace {

// 80 km/h, a ceiling applied after the slow-zone and DRS multipliers.
constexpr double kPitLimit = 80.0 / 3.6;  // m/s
constexpr double kDrsGain = 1.03;         // speed gain with the flap open

// node is an index local to build's range (0 at node k0); duration is in seconds.
struct Stop {
    std::size_t node;
    double duration;
};

// Parallel arrays; each stop adds a second entry with the same s, zero speed and a later t.
struct Nodes {
    std::vector<double> s, v, t;
};

// Nearest grid index by rounding, clamped to 0..n. With step 5, s = 12.4 gives round(2.48) = 2.
std::size_t node_at(const Circuit& c, double s) {
    const auto n = c.points() - 1;
    const auto k = static_cast<std::size_t>(std::max(0.0, std::round(s / c.step)));
    return std::min(k, n);
}

// Laps whose speeds are not just the reference scaled by one factor.
bool shaped(const LapPlan& plan) {
    // Unlike has_fixed_parts this includes DRS, which reshapes speeds but adds no fixed-speed
    // part.
    return plan.standing_start || plan.pit_in || plan.pit_out || !plan.slow.empty() ||
           plan.stop_at >= 0.0 || plan.end_distance >= 0.0 || plan.drs != DrsMode::Off;
}

// Laps with fixed-speed parts or stops, whose time is not proportional to 1/f.
bool has_fixed_parts(const LapPlan& plan) {
    // Leaving DRS out lets solve_pace take its one-step proportional answer for a lap whose only
    // change is DRS.
    return plan.standing_start || plan.pit_in || plan.pit_out || !plan.slow.empty() ||
           plan.stop_at >= 0.0 || plan.end_distance >= 0.0;
}

bool in_zone(const DrsZone& z, double s) {
    return s >= z.start && s < z.end;
}

// Speeds and times over the lap's nodes at pace factor f; returns the lap time.
double build(const Circuit& c, const LapPlan& plan, double f, Nodes* out) {
    const std::size_t n = c.points() - 1;
    const std::size_t k0 = plan.standing_start ? node_at(c, plan.start_distance) : 0;
    // The end node is kept at least one past the start, so count is at least 2.
    const std::size_t k1 =
        plan.end_distance >= 0.0 ? std::max(k0 + 1, node_at(c, plan.end_distance)) : n;
    const std::size_t count = k1 - k0 + 1;
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = f * c.v_base[k0 + i];

    std::vector<Stop> stops;
    if (shaped(plan)) {
        // Zones as node ranges (distances rise with the node), not a test of
        // every zone at every node: this runs thousands of times per session.
        const double* const s_first = c.s.data() + k0;
        // lower_bound over the lap's own distances gives the first local node at or past s; a
        // distance beyond the range gives count, so that zone's loop does nothing.
        const auto first_node_from = [&](double s) {
            return static_cast<std::size_t>(std::lower_bound(s_first, s_first + count, s) -
                                            s_first);
        };
        std::vector<double> mult(count, 1.0);
        for (const auto& z : plan.slow) {
            // Overlapping slow zones take the smallest factor, not their product.
            for (std::size_t i = first_node_from(z.from), end = first_node_from(z.to); i < end; ++i)
                mult[i] = std::min(mult[i], z.factor);
        }
        if (plan.drs != DrsMode::Off) {
            // A node in several zones follows the first of them: the earliest zone is applied last.
            std::vector<signed char> drs_open(count, 0);
            for (std::size_t z = c.drs_zones.size(); z-- > 0;) {
                // In Open mode drs_eligible is not read; otherwise it needs an entry for every DRS
                // zone.
                const signed char open = plan.drs == DrsMode::Open || plan.drs_eligible[z] ? 1 : 0;
                const DrsZone& zone = c.drs_zones[z];
                for (std::size_t i = first_node_from(zone.start), end = first_node_from(zone.end);
                     i < end; ++i)
                    drs_open[i] = open;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (drs_open[i])
                    mult[i] *= kDrsGain;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double s = c.s[k0 + i];
            v[i] *= mult[i];
            // Pit-in laps are capped from pit_entry to the end, and pit-out laps from the start up
            // to pit_exit.
            if ((plan.pit_in && s >= c.pit_entry) || (plan.pit_out && s <= c.pit_exit))
                v[i] = std::min(v[i], kPitLimit);
        }
        // The stop node is clamped into the lap's range and set to zero speed; only a positive
        // duration adds waiting time.
        auto stop_node = [&](double s, double duration) {
            const std::size_t k = std::clamp(node_at(c, s), k0, k1);
            v[k - k0] = 0.0;
            if (duration > 0.0)
                stops.push_back({k - k0, duration});
        };
        if (plan.standing_start)
            v[0] = 0.0;
        if (plan.pit_out)
            stop_node(c.pit_box, plan.box_time);
        if (plan.stop_at >= 0.0)
            stop_node(plan.stop_at, plan.stop_time);
        if (plan.end_distance >= 0.0)
            v[count - 1] = 0.0;
    }
    if (has_fixed_parts(plan)) {  // Braking into, and accelerating out of, every slower stretch.
        // Acceleration tapers toward this top speed, raised with f and by 6%, so a car at its
        // scaled top speed still has some acceleration left. With top_speed 90 and f 1 it is 95.4.
        const double top = c.top_speed * std::max(1.0, f) * 1.06;
        const auto braking_reach = [&](double speed) {
            // One step of v² = u² + 2ad: the highest speed that can brake down to `speed` within
            // one grid step.
            return std::sqrt(speed * speed + 2.0 * braking_limit(speed) * c.step);
        };
        const auto accelerating_reach = [&](double speed) {
            return std::sqrt(speed * speed + 2.0 * acceleration_limit(speed, top) * c.step);
        };
        // Each pass is a chain (a node's limit follows from its neighbour's
        // final speed), but most nodes keep their speed: their limits are
        // worked out ahead, independently, and only a node the pass has
        // lowered is worked out again. Same arithmetic, same values.
        std::vector<double> reach(count);
        for (std::size_t i = 0; i < count; ++i)
            reach[i] = braking_reach(v[i]);
        // Backward pass: a node may not exceed what brakes to its successor's speed. `before`
        // holds the successor's speed before this pass lowered it, so the precomputed reach is
        // reused only while that speed is unchanged.
        double before = v[count - 1];
        for (std::size_t i = count - 1; i > 0; --i) {
            const double limit = v[i] == before ? reach[i] : braking_reach(v[i]);
            before = v[i - 1];
            v[i - 1] = std::min(v[i - 1], limit);
        }
        for (std::size_t i = 0; i < count; ++i)
            reach[i] = accelerating_reach(v[i]);
        // Forward pass, mirrored: a node may not exceed what accelerates up from its predecessor
        // within one step.
        before = v[0];
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const double limit = v[i] == before ? reach[i] : accelerating_reach(v[i]);
            before = v[i + 1];
            v[i + 1] = std::min(v[i + 1], limit);
        }
    }

    double t = 0.0;
    std::size_t next_stop = 0;
    // Sorting lets one forward walk meet each stop; several stops at one node all add their time.
    std::sort(stops.begin(), stops.end(),
              [](const Stop& a, const Stop& b) { return a.node < b.node; });
    if (out) {
        out->s.clear();
        out->v.clear();
        out->t.clear();
        out->s.reserve(count + stops.size());
        out->v.reserve(count + stops.size());
        out->t.reserve(count + stops.size());
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Each step uses the mean of its two speeds, floored at 0.5 m/s so stationary nodes cost
        // time rather than dividing by zero. With step 5 m, speeds 0 and 10 take 1 s, and speeds 0
        // and 0 take 10 s.
        if (i > 0)
            t += c.step / std::max(0.5 * (v[i - 1] + v[i]), 0.5);
        if (out) {
            out->s.push_back(c.s[k0 + i]);
            out->v.push_back(v[i]);
            out->t.push_back(t);
        }
        // A stop adds its duration at the node and records a zero-speed entry at the same
        // distance, so time jumps while distance holds.
        while (next_stop < stops.size() && stops[next_stop].node == i) {
            t += stops[next_stop].duration;
            ++next_stop;
            if (out) {
                out->s.push_back(c.s[k0 + i]);
                out->v.push_back(0.0);
                out->t.push_back(t);
            }
        }
    }
    return t;
}

}  // namespace

// The gear is 1 plus the number of thresholds reached, giving 1 to 8; 210 km/h passes five
// thresholds, so it gives gear 6.
int gear_for_speed(double kmh) {
    static constexpr double upshift[] = {55.0, 95.0, 130.0, 165.0, 200.0, 237.0, 276.0};
    int gear = 1;
    for (double limit : upshift) {
        if (kmh >= limit)
            ++gear;
    }
    return gear;
}

double plan_lap_time(const Circuit& circuit, const LapPlan& plan, double f) {
    return build(circuit, plan, f, nullptr);
}

double solve_pace(const Circuit& c, const LapPlan& plan, double target, double f_hint) {
    double f1 = f_hint > 0.0 ? f_hint : 1.0;
    double t1 = build(c, plan, f1, nullptr);
    // When time is a / f, f = f1 · t1 / target; with f1 = 1, t1 = 90 and target 92 this gives
    // about 0.978.
    if (!has_fixed_parts(plan))
        return f1 * t1 / target;  // time is exactly proportional to 1/f
    // Lap time behaves like a / f + b (scaled part plus fixed pit-lane and stop
    // time). A small remainder is fine: render_lap stretches the times to the target.
    if (std::abs(t1 - target) < 0.01)
        return f1;
    double f2 = std::clamp(f1 * t1 / target, 0.15, 2.0);
    for (int iter = 0; iter < 6; ++iter) {
        const double t2 = build(c, plan, f2, nullptr);
        if (std::abs(t2 - target) < 0.01)
            return f2;
        double next;
        if (std::abs(1.0 / f1 - 1.0 / f2) < 1e-12) {
            next = f2 * t2 / target;
        } else {
            // Fits t = a / f + b through the last two trials and solves it for the target. It
            // falls back to the proportional step when target - b is tiny or a is not positive.
            const double a = (t1 - t2) / (1.0 / f1 - 1.0 / f2);
            const double b = t1 - a / f1;
            next = target - b > 1e-3 && a > 0 ? a / (target - b) : f2 * t2 / target;
        }
        f1 = f2;
        t1 = t2;
        f2 = std::clamp(next, 0.15, 2.0);
    }
    // After six trials the last clamped guess is returned unchecked; timed_nodes stretches away
    // what is left over.
    return f2;
}

namespace {

// The lap's nodes at the pace that makes it take `target` seconds, their
// times stretched so that it ends exactly on it.
struct TimedNodes {
    Nodes nodes;
    double f = 1.0;  // pace factor
};

TimedNodes timed_nodes(const Circuit& c, const LapPlan& plan, std::optional<double> target,
                       double f_hint) {
    TimedNodes out;
    // Without a target f_hint is used as the pace factor itself, and the times are left
    // unstretched.
    out.f = target ? solve_pace(c, plan, *target, f_hint) : f_hint;
    const double natural = build(c, plan, out.f, &out.nodes);
    if (target && natural > 0.0) {
        // Every node time is scaled by one factor, so the last lands exactly on the target; a
        // natural 91.98 s against 92 s gives about 1.0002.
        const double k = *target / natural;
        for (double& t : out.nodes.t)
            t *= k;
    }
    return out;
}

double time_at_distance(const Nodes& nodes, double s) {
    return numeric::interp(std::vector<double>{s}, nodes.s, nodes.t)[0];
}

LapTiming timing_of(const Circuit& c, const Nodes& nodes) {
    LapTiming out;
    // The lap time is the last node's time, after any stretch.
    out.lap_time = nodes.t.back();
    out.sector1 = time_at_distance(nodes, c.sector1_end);
    out.sector2 = time_at_distance(nodes, c.sector2_end);
    out.pit_entry_time = time_at_distance(nodes, c.pit_entry);
    out.pit_exit_time = time_at_distance(nodes, c.pit_exit);
    return out;
}

}  // namespace

LapTiming time_lap(const Circuit& c, const LapPlan& plan, std::optional<double> target,
                   double f_hint) {
    return timing_of(c, timed_nodes(c, plan, target, f_hint).nodes);
}

RenderedLap render_lap(const Circuit& c, const LapPlan& plan, double start,
                       std::optional<double> target, double f_hint, std::uint64_t seed) {
    const TimedNodes timed = timed_nodes(c, plan, target, f_hint);
    const Nodes& nodes = timed.nodes;
    const double f = timed.f;
    RenderedLap out;
    out.timing = timing_of(c, nodes);

    // Irregular sample times, about 4 Hz; the first at the lap start.
    Rng rng(seed);
    // The seeded generator makes the sample times repeatable for equal seeds.
    std::vector<double> tau;
    tau.reserve(static_cast<std::size_t>(out.timing.lap_time / 0.25) + 8);
    // Gaps of 0.15 to 0.35 s average 0.25 s, about 4 Hz; every sample falls before lap_time.
    for (double t = 0.0; t < out.timing.lap_time; t += rng.uniform(0.15, 0.35))
        tau.push_back(t);
    const std::size_t m = tau.size();

    // Throttle and brake at the nodes, from the acceleration along the lap.
    const std::size_t count = nodes.s.size();
    std::vector<double> throttle(count), brake(count);
    const double cruise = f * c.top_speed;
    for (std::size_t i = 0; i < count; ++i) {
        // A forward difference to the next node; the last node and a stop's repeated entry have ds
        // 0 and get a = 0.
        const std::size_t j = std::min(i + 1, count - 1);
        const double ds = nodes.s[j] - nodes.s[i];
        // From v² = u² + 2a·ds. Going from 80 to 70 m/s over 5 m gives (4900 - 6400) / 10 = -150
        // m/s², so the brake is on.
        const double a =
            ds > 0 ? (nodes.v[j] * nodes.v[j] - nodes.v[i] * nodes.v[i]) / (2.0 * ds) : 0.0;
        if (a < -2.5) {
            brake[i] = 1.0;
            throttle[i] = 0.0;
        } else if (a > 0.4 || nodes.v[i] > 0.97 * cruise) {
            throttle[i] = 100.0;
        } else {
            // Part throttle rises with speed; at half of cruise it is 20 + 37.5 = 57.5%.
            throttle[i] = std::clamp(20.0 + 75.0 * nodes.v[i] / cruise, 15.0, 95.0);
        }
    }

    Telemetry& tel = out.telemetry;
    // Node traces are interpolated at the sample times; during a stop both entries share one
    // distance, so the car holds still.
    tel.Distance = numeric::interp(tau, nodes.t, nodes.s);
    tel.Speed = numeric::interp(tau, nodes.t, nodes.v);
    tel.Throttle = numeric::interp(tau, nodes.t, throttle);
    tel.Brake = numeric::interp(tau, nodes.t, brake);
    // The map position comes from the circuit's grid at each sample's distance.
    tel.X = numeric::interp(tel.Distance, c.s, c.x);
    tel.Y = numeric::interp(tel.Distance, c.s, c.y);
    tel.SessionTime.resize(m);
    tel.RelativeDistance.resize(m);
    tel.nGear.resize(m);
    std::vector<double> drs(m, 0.0);
    bool was_open = false;
    for (std::size_t i = 0; i < m; ++i) {
        tel.SessionTime[i] = start + tau[i];
        const double s = tel.Distance[i];
        tel.RelativeDistance[i] = std::clamp(s / c.length, 0.0, 1.0);
        // Converted to km/h before the gear lookup, whose thresholds are in km/h.
        tel.Speed[i] *= 3.6;
        tel.nGear[i] = gear_for_speed(tel.Speed[i]);
        // Interpolation blurs the 0/1 brake between nodes, so it is thresholded again; throttle is
        // zeroed wherever the brake is on.
        tel.Brake[i] = tel.Brake[i] >= 0.5 ? 1.0 : 0.0;
        if (tel.Brake[i] > 0)
            tel.Throttle[i] = 0.0;
        double code = 0.0;
        if (plan.drs != DrsMode::Off) {
            for (std::size_t z = 0; z < c.drs_zones.size() && z < 3; ++z) {
                const DrsZone& zone = c.drs_zones[z];
                const bool allowed = plan.drs == DrsMode::Open || plan.drs_eligible[z];
                if (!allowed)
                    continue;
                if (in_zone(zone, s)) {
                    // Inside an allowed zone the code is 12 on the first open sample and 14 after
                    // that; in Race mode, 8 is set between detection and zone start.
                    code = was_open ? 14.0 : 12.0;
                } else if (plan.drs == DrsMode::Race) {
                    // A detection point beyond the zone start lies before the line, so the armed
                    // stretch wraps through the line.
                    const bool armed = zone.detection < zone.start
                                           ? (s >= zone.detection && s < zone.start)
                                           : (s >= zone.detection || s < zone.start);
                    if (armed)
                        code = std::max(code, 8.0);
                }
            }
        }
        // The first sample after an open stretch gets at least 1; a sample coded 8 keeps 8.
        if (code < 10.0 && was_open)
            code = std::max(code, 1.0);  // the flap closing
        was_open = code >= 10.0;
        drs[i] = code;
    }
    tel.DRS = std::move(drs);
    // Time runs from the lap start, while SessionTime adds the session offset `start`.
    tel.Time = std::move(tau);

    return out;
}

}  // namespace tarvella::timing::demo
