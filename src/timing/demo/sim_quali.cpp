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

// Segments of the session, session time in seconds.
struct Schedule {
    double lengths[3] = {};
    SegmentTimes seg[3] = {};
};

// What a qualifying session is run against.
struct QualiSetup {
    const Weekend& weekend;
    const Circuit& circuit;
    const Schedule& schedule;
    const WeatherModel& weather;
};

// The session as it is driven: every lap so far and each car's best times.
struct QualiRun {
    explicit QualiRun(std::size_t cars)
        : next_lap(cars, 1), stints(cars, 0), best(3, std::vector<std::optional<double>>(cars)) {}
    std::vector<int> next_lap, stints;
    std::vector<std::vector<std::optional<double>>> best;  // by segment, then car
    std::vector<PlannedLap> laps;
};

// Segments and the breaks between them, from five minutes into the session.
Schedule schedule_segments(bool sprint) {
    Schedule out{{sprint ? 720.0 : 1080.0, sprint ? 600.0 : 900.0, sprint ? 480.0 : 720.0}, {}};
    const double breaks[2] = {sprint ? 300.0 : 420.0, sprint ? 300.0 : 480.0};
    double t = 300.0;
    for (int s = 0; s < 3; ++s) {
        out.seg[s] = {t, t + out.lengths[s]};
        t = out.seg[s].end + (s < 2 ? breaks[s] : 0.0);
    }
    return out;
}

// When a car leaves the garage in a segment: two runs (three, now and then,
// in Q1), the last late enough to finish before the flag.
std::vector<double> draw_run_starts(const QualiSetup& q, int s, Rng& rng) {
    const SegmentTimes& seg = q.schedule.seg[s];
    const double out_estimate = 1.5 * q.circuit.lap_time_base + 15.0;
    const int runs = s == 0 ? rng.integer(2, 3) : 2;
    std::vector<double> run_starts;
    const double last_start = seg.end - out_estimate - rng.uniform(20.0, 80.0);
    const double first_start = seg.start + rng.uniform(20.0, 0.3 * q.schedule.lengths[s]);
    run_starts.push_back(first_start);
    if (runs == 3)
        run_starts.push_back((first_start + last_start) / 2.0 + rng.uniform(-40.0, 40.0));
    run_starts.push_back(last_start);
    return run_starts;
}

// A lap of a run, with its tyres and the track's condition as it begins.
PlannedLap run_lap(const QualiSetup& q, int car, QualiRun& run, double now, int compound, int& life,
                   int stint) {
    PlannedLap lap;
    lap.car = car;
    lap.lap_number = run.next_lap[static_cast<std::size_t>(car)]++;
    lap.start = now;
    lap.compound = compound;
    lap.tyre_life = life++;
    lap.stint = stint;
    lap.condition = q.weather.condition(now);
    return lap;
}

// One run from the garage: an out-lap, one or two flying laps and an
// in-lap. Returns when the car is back in the pit lane.
double drive_run(const QualiSetup& q, int s, int car, double run_start, QualiRun& run, Rng& rng) {
    const Circuit& c = q.circuit;
    const double base = c.lap_time_base;
    const DriverInfo& d = q.weekend.lineup[static_cast<std::size_t>(car)];
    const double flying_estimate = base + d.pace + 3.0;
    const SegmentTimes* seg = q.schedule.seg;
    const double evolution_span = seg[2].end - seg[0].start;  // s the track rubbers in over
    const int flying = rng.chance(0.2) ? 2 : 1;
    double now = run_start;
    const double w = q.weather.wetness(now);
    const int category = wanted_category(w);
    const int compound = category == 0 ? (s == 0 && rng.chance(0.1) ? 1 : 0) : category + 2;
    const int stint = ++run.stints[static_cast<std::size_t>(car)];
    int life = 1;

    // Out-lap: from the pit lane, slow, no lap time and no first sector.
    PlannedLap out = run_lap(q, car, run, now, compound, life, stint);
    out.plan.pit_out = true;
    out.f_hint = base / (flying_estimate + condition_penalty(compound, w)) * 0.72;
    out.has_time = false;
    out.has_sector1 = false;
    now += round_ms(plan_lap_time(c, out.plan, out.f_hint));
    run.laps.push_back(out);

    for (int k = 0; k < flying; ++k) {
        const double wet = q.weather.wetness(now);
        double time =
            base + d.pace + compound_offset(compound) + 10.0 * 0.032 +
            condition_penalty(compound, wet) - 0.3 * (now - seg[0].start) / evolution_span +
            (s == 0 ? 0.15 : (s == 1 ? 0.05 : -0.05)) + rng.normal(0.0, 0.6 * d.consistency);
        if (k == 1)
            time += rng.uniform(-0.1, 0.4);  // second push on warmer, older tyres
        if (rng.chance(0.1))
            time += rng.uniform(0.3, 1.5);  // a mistake
        PlannedLap fly = run_lap(q, car, run, now, compound, life, stint);
        fly.plan.drs = category == 0 ? DrsMode::Open : DrsMode::Off;
        fly.target = round_ms(time);
        fly.deleted = rng.chance(0.06);  // track limits
        if (!fly.deleted) {
            auto& b = run.best[static_cast<std::size_t>(s)][static_cast<std::size_t>(car)];
            if (!b || *fly.target < *b)
                b = fly.target;
        }
        now += *fly.target;
        run.laps.push_back(fly);
    }

    // In-lap: back to the pits; no time and no third sector.
    PlannedLap in = run_lap(q, car, run, now, compound, life, stint);
    in.plan.pit_in = true;
    in.f_hint =
        base / (flying_estimate + condition_penalty(compound, q.weather.wetness(now))) * 0.7;
    in.target = round_ms(plan_lap_time(c, in.plan, in.f_hint));
    in.has_time = false;
    in.has_sector3 = false;
    now += *in.target;
    run.laps.push_back(in);
    return now;
}

// Every run of every car still in the session in segment s.
void drive_segment(const QualiSetup& q, int s, const std::vector<int>& field, QualiRun& run,
                   Rng& rng) {
    for (int car : field) {
        double free_from = 0.0;
        for (double run_start : draw_run_starts(q, s, rng)) {
            if (run_start < free_from)
                continue;  // still in the garage from the previous run
            free_from = drive_run(q, s, car, run_start, run, rng) + 90.0;
        }
    }
}

// Orders the field by its best times in the segment, cars without a time last.
void order_by_best(std::vector<int>& field, const std::vector<std::optional<double>>& times) {
    std::stable_sort(field.begin(), field.end(), [&](int a, int b) {
        const auto& ta = times[static_cast<std::size_t>(a)];
        const auto& tb = times[static_cast<std::size_t>(b)];
        if (ta && tb)
            return *ta < *tb;
        return ta.has_value() && !tb.has_value();
    });
}

// Drivers in classification order and their results; laps re-indexed to
// that order.
void classify(const Weekend& weekend, const std::vector<int>& order, QualiRun& run,
              SessionPlan& plan) {
    std::vector<int> rank(weekend.lineup.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    for (int car : order)
        plan.drivers.push_back(weekend.lineup[static_cast<std::size_t>(car)]);
    for (auto& lap : run.laps)
        lap.car = rank[static_cast<std::size_t>(lap.car)];
    std::stable_sort(run.laps.begin(), run.laps.end(),
                     [](const PlannedLap& a, const PlannedLap& b) {
                         return a.car != b.car ? a.car < b.car : a.lap_number < b.lap_number;
                     });
    plan.laps = std::move(run.laps);

    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto car = static_cast<std::size_t>(order[i]);
        const DriverInfo& d = weekend.lineup[car];
        ResultRow row;
        row.DriverNumber = d.number;
        row.Abbreviation = d.code;
        row.FullName = d.full_name;
        row.Position = static_cast<int>(i) + 1;
        row.Q1 = run.best[0][car];
        row.Q2 = run.best[1][car];
        row.Q3 = run.best[2][car];
        row.Status = "";
        plan.results.push_back(row);
    }
}

}  // namespace

SessionPlan plan_qualifying(const Weekend& weekend, SessionKind kind) {
    Rng rng(session_seed(weekend, kind, "quali"));
    const bool sprint = kind == SessionKind::SprintQualifying;
    const Schedule schedule = schedule_segments(sprint);
    const SegmentTimes* seg = schedule.seg;
    const double session_end = seg[2].end + 600.0;
    const WeatherModel weather(session_seed(weekend, kind, "weather"), weekend.rainy, seg[0].start,
                               seg[2].end);
    const QualiSetup q{weekend, *weekend.circuit, schedule, weather};

    // Knock-out: the slowest five leave after Q1 and Q2.
    const std::size_t n = weekend.lineup.size();
    QualiRun run(n);
    std::vector<int> field(n);
    std::iota(field.begin(), field.end(), 0);
    std::vector<int> knocked_out[2];
    for (int s = 0; s < 3; ++s) {
        drive_segment(q, s, field, run, rng);
        order_by_best(field, run.best[static_cast<std::size_t>(s)]);
        if (s < 2) {
            knocked_out[s].assign(field.end() - 5, field.end());
            field.resize(field.size() - 5);
        }
    }

    // Classification: Q3 order, then the Q2 and the Q1 knock-outs.
    std::vector<int> order = field;
    order.insert(order.end(), knocked_out[1].begin(), knocked_out[1].end());
    order.insert(order.end(), knocked_out[0].begin(), knocked_out[0].end());
    SessionPlan plan;
    classify(weekend, order, run, plan);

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
