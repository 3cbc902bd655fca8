#include <algorithm>
#include <cmath>
#include <numeric>

#include "lib/numeric.h"
#include "timing/demo/random.h"
#include "timing/demo/sim.h"

namespace tarvella::timing::demo {

namespace {

double round_ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

constexpr double kStartTime = 1200.0;  // session time of the start, s
constexpr double kFuelStart = 110.0;   // kg
constexpr double kFuelPerLap = 1.6;    // kg
constexpr double kFuelEffect = 0.032;  // s per kg

// Red flag: cars return slowly to the pit lane and wait there for the restart.
constexpr double kRedSpeed = 0.5;          // pace factor on the way back
constexpr double kPitEntryMargin = 150.0;  // metres: closer than this, the car goes round once more
constexpr double kBoxReach = 5.5;          // s from the line to the box under the limiter
constexpr double kRestartGap = 1.2;        // s between cars leaving the pit lane at the restart

// A neutralisation or incident, in session time.
struct Period {
    std::string code;  // "2" yellow, "4" safety car, "5" red flag, "6" VSC
    double start = 0.0, end = 0.0;
};

double period_speed(const std::string& code) {
    if (code == "2")
        return 0.96;
    if (code == "4")
        return 0.62;
    if (code == "6")
        return 0.68;
    return 1.0;
}

// Raises every slow zone's speed factor the same share of the way to racing
// speed, so the lap at pace f takes about `target` seconds (never more than
// racing speed: the caller makes sure the lap without slow zones fits).
void lift_slow_zones(const Circuit& c, LapPlan& plan, double f, double target) {
    const LapPlan given = plan;
    double lo = 0.0, hi = 1.0;
    auto lift = [&](double share) {
        for (std::size_t z = 0; z < plan.slow.size(); ++z)
            plan.slow[z].factor = given.slow[z].factor + share * (1.0 - given.slow[z].factor);
    };
    for (int i = 0; i < 10; ++i) {
        const double mid = 0.5 * (lo + hi);
        lift(mid);
        (plan_lap_time(c, plan, f) > target ? lo : hi) = mid;
    }
    lift(hi);
}

struct Car {
    int grid = 0;       // index into the lineup
    double line = 0.0;  // session time at the end of the last lap taken on
    double lap_start = 0.0;
    long order = 0;  // when its current lap began (ties on the line)
    int laps_done = 0;
    bool running = true;
    bool retired = false;
    double retired_at = 0.0;
    std::string status = "Finished";
    int compound = 1;
    int tyre_life = 1;  // of the next lap
    int stint = 1;
    int stint_laps = 0;
    bool out_lap_next = false;
    int next_compound = -1;
    std::vector<std::pair<int, int>> stops;  // (in-lap number, next compound)
    std::size_t next_stop = 0;
    int retire_lap = -1;
    double retire_fraction = 0.5;
    int hesitation = 0;
    int mismatch_laps = 0;
    long current_spec = -1;  // index of the lap being driven
    bool on_in_lap = false;
    std::optional<double> neutralised_at;  // the neutralisation its retirement brought out
};

// Dry strategy: stints of two or more compounds, each at least ten laps.
std::vector<std::pair<int, int>> plan_stops(Rng& rng, int laps, bool sprint) {
    std::vector<std::pair<int, int>> stops;
    if (sprint)
        return stops;
    int count = rng.chance(0.45) ? 1 : (rng.chance(0.72) ? 2 : 3);
    while (count > 1 && laps < 12 * (count + 1))
        --count;
    std::vector<int> compounds;
    const double first = rng.uniform();
    compounds.push_back(first < 0.4 ? 0 : (first < 0.85 ? 1 : 2));
    for (int i = 0; i < count; ++i) {
        int c;
        do {
            c = rng.integer(0, 2);
        } while (c == compounds.back());
        compounds.push_back(c);
    }
    static const double life[] = {1.0, 1.5, 2.0};
    std::vector<double> weights;
    double total = 0.0;
    for (int c : compounds) {
        weights.push_back(life[c] * rng.uniform(0.85, 1.15));
        total += weights.back();
    }
    int lap = 0;
    for (int i = 0; i < count; ++i) {
        int stint =
            static_cast<int>(std::round(laps * weights[static_cast<std::size_t>(i)] / total));
        const int remaining_min = 10 * (count - i);
        stint = std::clamp(stint, 10, laps - lap - remaining_min);
        lap += stint;
        stops.emplace_back(lap, compounds[static_cast<std::size_t>(i) + 1]);
    }
    return stops;
}

// What a race is run against: its length, the circuit and the weather.
struct RaceSetup {
    const Weekend& weekend;
    const Circuit& circuit;
    bool sprint = false;
    int total_laps = 0;
    double lap_estimate = 0.0;  // s, a racing lap
    const WeatherModel& weather;
};

// The race as it is driven: the cars and every lap planned so far.
struct RaceRun {
    std::vector<Car> cars;  // in grid order
    std::vector<PlannedLap> laps;
    double finish_time = -1.0;  // session time the leader took the flag; < 0 before
    long sequence = 0;          // laps begun so far (orders cars on the line)
    int restart_queue = 0;      // cars already waiting in the pit lane for the restart
};

// Grid from the matching qualifying session.
std::vector<Car> grid_from_qualifying(const Weekend& weekend, bool sprint) {
    const SessionPlan quali =
        plan_qualifying(weekend, sprint ? SessionKind::SprintQualifying : SessionKind::Qualifying);
    std::vector<Car> cars;
    for (const DriverInfo& d : quali.drivers) {
        Car car;
        for (std::size_t i = 0; i < weekend.lineup.size(); ++i) {
            if (weekend.lineup[i].code == d.code)
                car.grid = static_cast<int>(i);
        }
        cars.push_back(car);
    }
    return cars;
}

// ---------------------------------------------------------------- incidents

// Neutralisations and flags, kept a few laps apart.
struct IncidentList {
    double lap_estimate = 0.0;
    std::vector<Period> periods;  // in the order drawn

    // False when the period would come too close to one already drawn.
    bool add(std::string code, double start, double length) {
        for (const auto& p : periods) {
            if (start < p.end + 3 * lap_estimate && p.start < start + length + 3 * lap_estimate)
                return false;  // keep incidents apart
        }
        periods.push_back({std::move(code), start, start + length});
        return true;
    }
};

// Retirements: each picks a car, a lap and a cause, and may bring out a
// neutralisation (remembered on the car for race control's messages).
void draw_retirements(const RaceSetup& race, std::vector<Car>& cars, IncidentList& incidents,
                      Rng& rng) {
    static const char* causes[] = {"Accident",   "Collision",  "Engine", "Gearbox",
                                   "Hydraulics", "Power Unit", "Brakes"};
    const double lap_estimate = race.lap_estimate;
    const double retire_pick = rng.uniform();
    const int retirements =
        race.sprint
            ? (retire_pick < 0.6 ? 0 : (retire_pick < 0.9 ? 1 : 2))
            : (retire_pick < 0.25 ? 0 : (retire_pick < 0.6 ? 1 : (retire_pick < 0.85 ? 2 : 3)));
    for (int r = 0; r < retirements; ++r) {
        Car& car =
            cars[static_cast<std::size_t>(rng.integer(0, static_cast<int>(cars.size()) - 1))];
        if (car.retire_lap > 0)
            continue;
        car.retire_lap = rng.integer(1, race.total_laps - 2);
        car.retire_fraction = rng.uniform(0.1, 0.9);
        const int cause = rng.integer(0, 6);
        car.status = causes[cause];
        const double when =
            kStartTime + (car.retire_lap - 1 + car.retire_fraction) * lap_estimate + 5.0;
        const double pick = rng.uniform();
        bool added;
        if (cause <= 1 && pick < 0.5)
            added = incidents.add("4", when, rng.integer(2, 4) * lap_estimate * 1.5);
        else if (pick < 0.75)
            added = incidents.add("6", when, rng.uniform(60.0, 160.0));
        else
            added = incidents.add("2", when, rng.uniform(20.0, 80.0));
        if (added)
            car.neutralised_at = when;
    }
}

// Yellow flags for incidents nobody retires from.
void draw_yellows(const RaceSetup& race, IncidentList& incidents, Rng& rng) {
    const int yellows = rng.integer(0, 3);
    for (int i = 0; i < yellows; ++i) {
        // The length is drawn before the start.
        const double length = rng.uniform(15.0, 60.0);
        const double start =
            kStartTime + rng.uniform(2.0, race.total_laps - 2.0) * race.lap_estimate;
        incidents.add("2", start, length);
    }
}

// Now and then a red flag (never in a sprint), the restart behind the safety car.
void draw_red_flag(const RaceSetup& race, IncidentList& incidents, Rng& rng) {
    if (race.sprint || !rng.chance(0.07))
        return;
    const double at = kStartTime + rng.uniform(5.0, race.total_laps - 8.0) * race.lap_estimate;
    const double length = rng.uniform(900.0, 1800.0);
    if (incidents.add("5", at, length))
        incidents.periods.push_back({"4", at + length, at + length + 2 * race.lap_estimate * 1.5});
}

// Every neutralisation and flag of the race, in time order.
std::vector<Period> draw_incidents(const RaceSetup& race, std::vector<Car>& cars, Rng& rng) {
    IncidentList incidents{race.lap_estimate, {}};
    draw_retirements(race, cars, incidents, rng);
    draw_yellows(race, incidents, rng);
    draw_red_flag(race, incidents, rng);
    std::sort(incidents.periods.begin(), incidents.periods.end(),
              [](const Period& a, const Period& b) { return a.start < b.start; });
    return std::move(incidents.periods);
}

// Every car's planned stops and starting tyres; everyone on rain tyres when
// the race starts wet.
void draw_strategies(const RaceSetup& race, std::vector<Car>& cars, Rng& rng) {
    for (Car& car : cars) {
        car.stops = plan_stops(rng, race.total_laps, race.sprint);
        const double first = rng.uniform();
        if (car.stops.empty())
            car.compound = first < 0.6 ? 1 : 0;
        else
            car.compound = first < 0.4 ? 0 : (first < 0.85 ? 1 : 2);
        // Keep the planned next compound different from the first.
        if (!car.stops.empty() && car.stops.front().second == car.compound)
            car.stops.front().second = (car.compound + 1) % 3;
        car.hesitation = rng.integer(0, 2);
        car.line = kStartTime;
        car.lap_start = kStartTime;
    }
    const double w0 = race.weather.wetness(kStartTime);
    if (wanted_category(w0) > 0) {
        for (Car& car : cars)
            car.compound = wanted_category(w0) + 2;
    }
}

// ---------------------------------------------------------------- one lap

// Time along a normal lap -> distance, from the reference profile.
double distance_at(const Circuit& c, double lap_fraction_time, double lap_time) {
    const double tb = std::clamp(lap_fraction_time / lap_time, 0.0, 1.0) * c.lap_time_base;
    return numeric::interp(std::vector<double>{tb}, c.t_base, c.s)[0];
}

// The next car to cross the line (ties: grid order); -1 when none runs.
long next_to_cross(const std::vector<Car>& cars) {
    long pick = -1;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (cars[i].running &&
            (pick < 0 || cars[i].line < cars[static_cast<std::size_t>(pick)].line - 1e-9))
            pick = static_cast<long>(i);
    }
    return pick;
}

// Whether the car pits at the end of this lap, and onto which tyres.
struct PitCall {
    bool in_lap = false;
    int new_compound = -1;
    bool uses_planned_stop = false;  // the stop is the strategy's next one
};

// Pit decision for this lap, made as the car crosses the line: for the
// weather, when its planned stop is due, or early under a neutralisation.
PitCall call_pit(const RaceSetup& race, const std::vector<Period>& periods, Car& car,
                 int lap_number, double now, int want) {
    PitCall call;
    const int total_laps = race.total_laps;
    if (lap_number <= 1 || lap_number >= total_laps)
        return call;
    if (compound_category(car.compound) != want) {
        if (++car.mismatch_laps > car.hesitation) {
            call.in_lap = true;
            const int left = total_laps - lap_number;
            call.new_compound = want > 0 ? want + 2 : (left > 25 ? 2 : (left > 12 ? 1 : 0));
        }
    } else {
        car.mismatch_laps = 0;
        bool neutralised = false;
        for (const auto& p : periods)
            neutralised =
                neutralised || ((p.code == "4" || p.code == "6") && now >= p.start && now < p.end);
        if (car.next_stop < car.stops.size() && want == 0) {
            const auto [stop_lap, compound] = car.stops[car.next_stop];
            const bool due = lap_number == stop_lap;
            const bool cheap = neutralised && stop_lap - lap_number <= 6 && car.stint_laps >= 8;
            if (due || cheap) {
                call.in_lap = true;
                call.new_compound = compound;
            }
        }
    }
    if (call.in_lap && call.new_compound == car.compound &&
        compound_category(call.new_compound) == 0)
        call.new_compound = (call.new_compound + 1) % 3;
    return call;
}

// Intrinsic lap time on a clear track, with now and then a mistake, s.
double clear_track_time(const RaceSetup& race, const Car& car, int lap_number, double wet,
                        Rng& rng) {
    const Circuit& c = race.circuit;
    const DriverInfo& d = race.weekend.lineup[static_cast<std::size_t>(car.grid)];
    const double fuel = std::max(0.0, kFuelStart - (lap_number - 1) * kFuelPerLap);
    double model = c.lap_time_base + d.pace + compound_offset(car.compound) +
                   race.weekend.degradation[static_cast<std::size_t>(car.compound)] * c.abrasion *
                       (car.tyre_life - 1) +
                   kFuelEffect * fuel + warmup_penalty(car.compound, car.tyre_life) +
                   condition_penalty(car.compound, wet) + rng.normal(0.0, d.consistency);
    if (rng.chance(0.02))
        model += rng.uniform(0.8, 3.0);  // a mistake
    return model;
}

// One lap being planned for one car.
struct LapDraft {
    std::size_t slot = 0;  // the car's index in the run (its grid slot)
    int lap_number = 1;
    double now = 0.0;    // session time the lap begins
    double model = 0.0;  // its intrinsic time on a clear track, s
    int want = 0;        // tyre category the track wants
    bool retiring = false;
    PitCall pit;
    PlannedLap planned;
};

// The lap as the car begins it: tyres, the standing start on lap 1 and the
// stop at the box on an out-lap.
void begin_lap(const RaceSetup& race, const Car& car, LapDraft& lap, Rng& rng) {
    const Circuit& c = race.circuit;
    PlannedLap& planned = lap.planned;
    planned.car = car.grid;
    planned.lap_number = lap.lap_number;
    planned.start = lap.now;
    planned.compound = car.compound;
    planned.tyre_life = car.tyre_life;
    planned.stint = car.stint;
    planned.condition = race.weather.condition(lap.now);
    LapPlan& lp = planned.plan;
    if (lap.lap_number == 1) {
        lp.standing_start = true;
        lp.start_distance = c.grid_pole - 8.0 * static_cast<double>(lap.slot);
        lp.stop_at = lp.start_distance;
        lp.stop_time = rng.uniform(0.15, 0.45);  // reaction
    }
    lp.pit_in = lap.pit.in_lap;
    if (car.out_lap_next) {
        lp.pit_out = true;
        lp.box_time = rng.uniform(2.0, 3.2) + (rng.chance(0.05) ? rng.uniform(2.0, 8.0) : 0.0);
        planned.has_sector1 = false;  // the lap began in the pit lane
    }
}

// How the neutralisations overlapping a lap touched it.
struct Neutralised {
    bool green = true;      // none did
    bool under_sc = false;  // behind the safety car for a good part of it
    bool red_stop = false;  // a red flag sends the car into the pit lane this lap
};

// Neutralisations overlapping the lap slow part of it down; a red flag
// sends the car into the pit lane, or holds it there until the restart.
Neutralised slow_for_neutralisations(const RaceSetup& race, const std::vector<Period>& periods,
                                     const Car& car, LapDraft& lap, int& restart_queue) {
    const Circuit& c = race.circuit;
    const double now = lap.now;
    const double model = lap.model;
    LapPlan& lp = lap.planned.plan;
    Neutralised out;
    double extra = 0.0;  // time the neutralisations so far add to this lap
    for (const auto& p : periods) {
        const double lap_end = now + model + extra;
        if (p.end <= now || p.start >= lap_end)
            continue;
        out.green = false;
        const double from_t = std::max(0.0, p.start - now - extra);
        if (p.code == "5") {
            if (now >= p.start && car.out_lap_next) {
                // Waiting at the box; cars leave in the order they came in.
                const double leave = p.end + kRestartGap * restart_queue++;
                lp.box_time = std::max(lp.box_time, leave - now - kBoxReach);
                extra += lp.box_time;
                continue;
            }
            const double at = now >= p.start ? 0.0 : distance_at(c, from_t, model);
            lp.slow.push_back({at, c.length + 1.0, kRedSpeed});
            extra += std::max(0.0, model - from_t) * (1.0 / kRedSpeed - 1.0);
            if (!lap.retiring && at < c.pit_entry - kPitEntryMargin) {
                lp.pit_in = true;
                out.red_stop = true;
            }
            continue;
        }
        const double m = period_speed(p.code);
        const double to_t = from_t + (p.end - std::max(p.start, now)) * m;
        lp.slow.push_back({distance_at(c, from_t, model),
                           to_t >= model ? c.length + 1.0 : distance_at(c, to_t, model), m});
        extra += (std::min(to_t, model) - from_t) * (1.0 / m - 1.0);
        if (p.code == "4" && (std::min(to_t, model) - from_t) > 0.4 * model)
            out.under_sc = true;
    }
    return out;
}

// Tyres may be changed freely during the suspension: the planned stop if
// it is near, otherwise a fresh set of the same compound.
void change_tyres_under_red(const RaceSetup& race, const Car& car, LapDraft& lap) {
    PitCall& pit = lap.pit;
    pit.in_lap = true;
    pit.uses_planned_stop = true;
    const int left = race.total_laps - lap.lap_number;
    if (lap.want > 0) {
        pit.new_compound = lap.want + 2;
    } else if (compound_category(car.compound) != 0) {
        pit.new_compound = left > 25 ? 2 : (left > 12 ? 1 : 0);
    } else if (car.next_stop < car.stops.size() &&
               car.stops[car.next_stop].first - lap.lap_number <= 15) {
        pit.new_compound = car.stops[car.next_stop].second;
    } else {
        pit.new_compound = car.compound;
        pit.uses_planned_stop = false;
    }
}

// The car ahead on the road: it began its lap most recently before this
// one; -1 for none.
long car_ahead(const std::vector<Car>& cars, std::size_t self, double now) {
    long ahead = -1;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const Car& o = cars[i];
        if (i == self || !o.running || o.current_spec < 0 || o.line <= now)
            continue;
        if (o.lap_start > now + 1e-9)
            continue;
        if (ahead < 0 || o.order > cars[static_cast<std::size_t>(ahead)].order)
            ahead = static_cast<long>(i);
    }
    return ahead;
}

// The retiring car stops where it breaks down; the lap has no time.
void retire(Car& car, LapDraft& lap, double f_model, double target, RaceRun& run) {
    lap.planned.f_hint = f_model;
    lap.planned.has_time = false;
    run.laps.push_back(lap.planned);
    car.running = false;
    car.retired = true;
    car.retired_at = lap.now + target;
    car.laps_done = lap.lap_number - 1;
}

// Traffic: catch the car ahead and either pass it (it crosses the line just
// behind) or sit behind it. Returns the lap's time.
double race_car_ahead(RaceRun& run, const Car& car, Car& other, const LapDraft& lap,
                      const Neutralised& neutral, double gap, double target, Rng& rng) {
    const double now = lap.now;
    const LapPlan& lp = lap.planned.plan;
    const double other_finish = other.line;
    // laps_done counts the lap in progress: the other car is a lap down
    // when it is not yet on the lap this car is starting.
    const bool lapped = other.laps_done <= car.laps_done;
    // Under the safety car a car closes up on the car ahead in the queue;
    // a lapped car ahead on the road is not part of that queue.
    if (neutral.under_sc && !lapped) {
        const double closing = 0.6 * std::max(0.0, gap - 1.0);
        return std::max(target - closing, other_finish - now + 0.9);
    }
    if (neutral.under_sc || !neutral.green || lap.pit.in_lap || lp.pit_out || other.on_in_lap ||
        now + target >= other_finish + 0.3)
        return target;
    const double other_lap = other_finish - other.lap_start;
    const double advantage = other_lap - target;

    double chance = 0.08 + 0.5 * (advantage - 0.3) + (lp.drs != DrsMode::Off ? 0.2 : 0.0);
    chance = lapped ? 0.95 : std::clamp(chance, 0.03, 0.8);
    if (lap.lap_number == 1)
        chance = std::clamp(chance + 0.1, 0.0, 0.6);
    if (!rng.chance(chance))
        return other_finish - now + rng.uniform(0.2, 0.5);
    target += 0.15;
    // The passed car loses a little and crosses behind.
    const double new_finish = std::max(other_finish, now + target + 0.25);
    if (new_finish > other_finish) {
        PlannedLap& other_spec = run.laps[static_cast<std::size_t>(other.current_spec)];
        other_spec.target = round_ms(new_finish - other.lap_start);
        other.line = other.lap_start + *other_spec.target;
    }
    return target;
}

// The car is on its lap: it holds the lap's end and its tyres age; an
// in-lap puts it on new tyres for the next.
void take_lap(Car& car, const LapDraft& lap, RaceRun& run) {
    const PitCall& pit = lap.pit;
    car.current_spec = static_cast<long>(run.laps.size()) - 1;
    car.lap_start = lap.now;
    car.order = run.sequence++;
    car.line = lap.now + *lap.planned.target;
    car.laps_done = lap.lap_number;
    car.on_in_lap = pit.in_lap;
    car.out_lap_next = false;
    car.tyre_life += 1;
    car.stint_laps += 1;
    if (pit.in_lap) {
        car.out_lap_next = true;
        car.compound = pit.new_compound;
        car.tyre_life = 1;
        car.stint += 1;
        car.stint_laps = 0;
        car.mismatch_laps = 0;
        if (pit.uses_planned_stop && car.next_stop < car.stops.size() &&
            compound_category(pit.new_compound) == 0 && lap.want == 0)
            ++car.next_stop;
    }
}

// Plans the car's next lap from the moment it crosses the line.
void drive_lap(const RaceSetup& race, const std::vector<Period>& periods, std::size_t slot,
               RaceRun& run, Rng& rng) {
    const Circuit& c = race.circuit;
    Car& car = run.cars[slot];
    LapDraft lap;
    lap.slot = slot;
    lap.lap_number = car.laps_done + 1;
    lap.now = car.line;
    const double wet = race.weather.wetness(lap.now);
    lap.want = wanted_category(wet);
    lap.pit = call_pit(race, periods, car, lap.lap_number, lap.now, lap.want);
    lap.model = clear_track_time(race, car, lap.lap_number, wet, rng);
    const double f_model = c.lap_time_base / lap.model;
    lap.retiring = lap.lap_number == car.retire_lap;

    begin_lap(race, car, lap, rng);
    const Neutralised neutral =
        slow_for_neutralisations(race, periods, car, lap, run.restart_queue);
    lap.pit.uses_planned_stop = lap.pit.in_lap;
    if (neutral.red_stop && !lap.pit.in_lap)
        change_tyres_under_red(race, car, lap);

    LapPlan& lp = lap.planned.plan;
    const long ahead = car_ahead(run.cars, slot, lap.now);
    const double gap =
        ahead >= 0 ? lap.now - run.cars[static_cast<std::size_t>(ahead)].lap_start : 1e9;
    if (neutral.green && lap.lap_number >= 3 && gap < 1.0 && compound_category(car.compound) == 0) {
        lp.drs = DrsMode::Race;
        for (std::size_t z = 0; z < 3; ++z)
            lp.drs_eligible[z] = rng.chance(0.9);
    }

    if (lap.retiring)
        lp.end_distance = car.retire_fraction * c.length;
    const bool shaped = lap.lap_number == 1 || lp.pit_in || lp.pit_out || !lp.slow.empty() ||
                        lp.stop_at >= 0.0 || lp.drs != DrsMode::Off || lap.retiring;
    double target = shaped ? plan_lap_time(c, lp, f_model) : lap.model;
    if (lap.retiring) {
        retire(car, lap, f_model, target, run);
        return;
    }
    if (ahead >= 0) {
        target = race_car_ahead(run, car, run.cars[static_cast<std::size_t>(ahead)], lap, neutral,
                                gap, target, rng);
    }

    // Never faster than the car can go: at most 4 % above its own racing pace
    // (a car catching the safety-car queue may race until it reaches it).
    double quickest = lap.model / 1.04;
    if (shaped) {
        LapPlan racing = lp;
        racing.slow.clear();
        quickest = plan_lap_time(c, neutral.under_sc ? racing : lp, f_model * 1.04);
    }
    lap.planned.target = round_ms(std::max(target, quickest));
    // A car closing up on the queue makes its time in the neutralised part,
    // not by outrunning its own pace on the green part: lift the slow
    // zones toward racing speed until the lap fits its time.
    if (neutral.under_sc && !lp.slow.empty() &&
        plan_lap_time(c, lp, f_model * 1.04) > *lap.planned.target)
        lift_slow_zones(c, lp, f_model * 1.04, *lap.planned.target);
    lap.planned.f_hint = f_model;
    run.laps.push_back(lap.planned);
    take_lap(car, lap, run);
}

// Every car drives lap after lap, the next to cross the line first, until
// the leader takes the flag and the others finish the lap they are on.
RaceRun run_race(const RaceSetup& race, const std::vector<Period>& periods, std::vector<Car> cars,
                 Rng& rng) {
    RaceRun run;
    run.cars = std::move(cars);
    while (true) {
        const long pick = next_to_cross(run.cars);
        if (pick < 0)
            break;
        Car& car = run.cars[static_cast<std::size_t>(pick)];
        const double now = car.line;
        if (car.laps_done >= race.total_laps ||
            (run.finish_time >= 0.0 && now >= run.finish_time - 1e-9)) {
            if (run.finish_time < 0.0)
                run.finish_time = now;
            car.running = false;
            continue;
        }
        drive_lap(race, periods, static_cast<std::size_t>(pick), run, rng);
    }
    return run;
}

// ---------------------------------------------------------------- afterwards

// Each grid slot's classified position, and when the last car stopped.
struct Classification {
    std::vector<int> rank;  // by lineup index
    double last_time = kStartTime;
};

// Classification: most laps, then earliest at the line; retirements last.
// Fills the plan's drivers, results and laps (re-indexed to that order).
Classification classify(const RaceSetup& race, RaceRun& run, SessionPlan& plan) {
    const std::vector<Car>& cars = run.cars;
    const int total_laps = race.total_laps;
    std::vector<std::size_t> order(cars.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Car& x = cars[a];
        const Car& y = cars[b];
        if (x.retired != y.retired)
            return !x.retired;
        if (x.laps_done != y.laps_done)
            return x.laps_done > y.laps_done;
        return x.retired ? x.retired_at > y.retired_at : x.line < y.line;
    });
    Classification out;
    out.rank.resize(race.weekend.lineup.size());
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
        const Car& car = cars[order[pos]];
        out.rank[static_cast<std::size_t>(car.grid)] = static_cast<int>(pos);
        const DriverInfo& d = race.weekend.lineup[static_cast<std::size_t>(car.grid)];
        plan.drivers.push_back(d);
        ResultRow row;
        row.DriverNumber = d.number;
        row.Abbreviation = d.code;
        row.FullName = d.full_name;
        row.Position = static_cast<int>(pos) + 1;
        if (car.retired) {
            row.Status = car.status;
        } else if (car.laps_done >= total_laps) {
            row.Status = "Finished";
        } else {
            const int down = total_laps - car.laps_done;
            row.Status = "+" + std::to_string(down) + (down == 1 ? " Lap" : " Laps");
        }
        plan.results.push_back(row);
        out.last_time = std::max(out.last_time, car.retired ? car.retired_at : car.line);
    }
    std::vector<PlannedLap>& laps = run.laps;
    for (auto& lap : laps)
        lap.car = out.rank[static_cast<std::size_t>(lap.car)];
    std::stable_sort(laps.begin(), laps.end(), [](const PlannedLap& a, const PlannedLap& b) {
        return a.car != b.car ? a.car < b.car : a.lap_number < b.lap_number;
    });
    plan.laps = std::move(laps);
    return out;
}

// Track status rows: each period from its start to its end (a VSC ends
// through "7"), chained periods without green between them.
void add_track_status(const std::vector<Period>& periods, double last_time, SessionPlan& plan) {
    plan.status.push_back({0.0, "1"});
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const Period& p = periods[i];
        if (p.start > last_time)
            break;
        plan.status.push_back({round_ms(p.start), p.code});
        const bool chained =
            i + 1 < periods.size() && std::abs(periods[i + 1].start - p.end) < 1e-6;
        if (chained)
            continue;
        if (p.code == "6") {
            plan.status.push_back({round_ms(p.end), "7"});
            plan.status.push_back({round_ms(p.end + 10.0), "1"});
        } else {
            plan.status.push_back({round_ms(p.end), "1"});
        }
    }
}

// What race control saw: the flag and the cars that stopped.
RaceIncidents incidents_of(const RaceRun& run, const std::vector<int>& rank) {
    RaceIncidents incidents;
    incidents.chequered = run.finish_time;
    for (const Car& car : run.cars) {
        if (!car.retired)
            continue;
        RaceIncidents::Retirement r;
        r.driver = static_cast<std::size_t>(rank[static_cast<std::size_t>(car.grid)]);
        r.cause = car.status;
        r.stopped_at = car.retired_at;
        r.lap_fraction = car.retire_fraction;
        if (car.neutralised_at)
            r.neutralised_at = round_ms(*car.neutralised_at);
        incidents.retirements.push_back(std::move(r));
    }
    return incidents;
}

}  // namespace

SessionPlan plan_race(const Weekend& weekend, SessionKind kind) {
    const Circuit& c = *weekend.circuit;
    const bool sprint = kind == SessionKind::Sprint;
    Rng rng(session_seed(weekend, kind, "race"));
    const int total_laps = static_cast<int>(std::ceil((sprint ? 100000.0 : 305000.0) / c.length));
    const double lap_estimate = c.lap_time_base + 4.0;
    const double end_estimate = kStartTime + total_laps * lap_estimate * 1.15 + 1800.0;
    const WeatherModel weather(session_seed(weekend, kind, "weather"), weekend.rainy, kStartTime,
                               kStartTime + total_laps * lap_estimate);
    const RaceSetup race{weekend, c, sprint, total_laps, lap_estimate, weather};

    std::vector<Car> cars = grid_from_qualifying(weekend, sprint);
    const std::vector<Period> periods = draw_incidents(race, cars, rng);
    draw_strategies(race, cars, rng);
    RaceRun run = run_race(race, periods, std::move(cars), rng);

    SessionPlan plan;
    const Classification classified = classify(race, run, plan);
    add_track_status(periods, classified.last_time, plan);
    plan.weather = weather.table(std::min(end_estimate, classified.last_time + 120.0));
    add_race_control(weekend, kind, incidents_of(run, classified.rank), plan);
    return plan;
}

}  // namespace tarvella::timing::demo
