/*
 * Shared parts of the demo session simulation: seeds for each session, tyre compound tables and
 * penalties, the setup for a weekend, a minute-by-minute weather model, and the step that turns a
 * session plan into laps with telemetry rendered on demand. Every random value comes from a
 * SeedMaker seed, so the same weekend and session always reproduce the same output. WeatherModel
 * is built once from a seed, then answers wetness and condition queries by session time and yields
 * a weather table cut at a chosen time. render_session times all planned laps in parallel, builds
 * the laps table in plan order, and then adds mini sectors from a separate seed.
 */
#include "timing/demo/mini_sectors.h"
#include "timing/demo/sim.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "lib/numeric.h"
#include "lib/thread_pool.h"
#include "timing/demo/random.h"
#include "timing/demo_truth.h"
#include "timing/source.h"

namespace tarvella::timing::demo {

namespace {

// Rounds to whole milliseconds, e.g. 83.45649 → 83456.49 → 83456 → 83.456.
double round_ms(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

// The salt splits one session into independent streams, such as "samples" and "mini-sectors", that
// share year, round and kind.
std::uint64_t session_seed(const Weekend& weekend, SessionKind kind, std::string_view salt) {
    // The session's identifier text goes into the seed, so every demo session
    // stays the one it has always been.
    return SeedMaker()
        .add(static_cast<std::uint64_t>(weekend.year))
        .add(static_cast<std::uint64_t>(weekend.round))
        .add(identifier(kind))
        .add(salt)
        .seed();
}

const char* compound_name(int code) {
    static const char* names[] = {"SOFT", "MEDIUM", "HARD", "INTERMEDIATE", "WET"};
    // Codes 0–4 map to the five names in order; any other code gives "UNKNOWN".
    return code >= 0 && code < 5 ? names[code] : "UNKNOWN";
}

int compound_category(int code) {
    // Codes 0–2 (the dry compounds) share category 0; code 3 maps to 1 and code 4 to 2.
    return code <= 2 ? 0 : code - 2;
}

double compound_offset(int code) {
    // Seconds added per lap relative to code 0; an out-of-range code adds nothing.
    static const double offsets[] = {0.0, 0.45, 0.85, 1.0, 2.2};
    return code >= 0 && code < 5 ? offsets[code] : 0.0;
}

double condition_penalty(int code, double wetness) {
    const double general = 7.0 * wetness;  // less grip for everyone
    const int category = compound_category(code);
    // The same 0.2 / 0.6 thresholds as WeatherModel::condition.
    const int condition = wetness < 0.2 ? 0 : (wetness < 0.6 ? 1 : 2);
    // Rows are tyre category and columns are track condition, with zero on the diagonal. Example:
    // code 0 at wetness 0.7 gives 4.9 + 9.0 = 13.9 s.
    static const double mismatch[3][3] = {{0.0, 2.5, 9.0}, {1.5, 0.0, 1.0}, {4.0, 1.2, 0.0}};
    return general + mismatch[category][condition];
}

double warmup_penalty(int code, int tyre_life) {
    // Harder compounds take longer to come in.
    static const double soft[] = {1.2, 0.35, 0.05, 0.0};
    static const double hard[] = {1.4, 0.6, 0.3, 0.1};
    // Only code 0 uses the soft table; every other code, wets included, uses the hard one.
    const double* table = code == 0 ? soft : hard;
    // tyre_life counts from 1; from the fifth lap on there is no penalty. Example: code 1 at life
    // 2 gives 0.6 s.
    if (tyre_life < 1 || tyre_life > 4)
        return 0.0;
    return table[tyre_life - 1];
}

int wanted_category(double wetness) {
    // These thresholds sit above the condition ones, so at wetness 0.25 the track reads DAMP yet
    // still wants dry tyres.
    return wetness < 0.28 ? 0 : (wetness < 0.68 ? 1 : 2);
}

Weekend make_weekend(int year, int round_number) {
    Weekend w;
    w.year = year;
    w.round = round_number;
    w.event = calendar_event(year, round_number);
    w.circuit = &circuit_for_venue(w.event.venue);
    w.lineup = season_lineup(year);
    const DemoTruth truth = demo_truth(year, round_number);
    for (int c = 0; c < 5; ++c)
        w.degradation[static_cast<std::size_t>(c)] = truth.degradation_rate.at(compound_name(c));
    // The rain draw uses only year and round, so every session of a weekend agrees on whether rain
    // is possible.
    Rng rng(SeedMaker()
                .add("rain")
                .add(static_cast<std::uint64_t>(year))
                .add(static_cast<std::uint64_t>(round_number))
                .seed());
    w.rainy = rng.chance(0.22);
    return w;
}

WeatherModel::WeatherModel(std::uint64_t seed, bool rain_possible, double session_start,
                           double session_end)
    : start_(0.0) {
    Rng rng(seed);
    double air = rng.uniform(14.0, 32.0);
    double track = air + rng.uniform(6.0, 20.0);
    double humidity = rng.uniform(30.0, 75.0);
    double pressure = rng.uniform(985.0, 1020.0);
    double wind = rng.uniform(0.3, 4.5);
    double wind_dir = rng.uniform(0.0, 360.0);
    const double span = session_end - session_start;
    // Rain needs a rainy weekend and then a further 60 % draw.
    const bool rains = rain_possible && rng.chance(0.6);
    // With these bounds, `raining` stays false at every step when no rain was drawn.
    double rain_start = 1e300, rain_end = -1e300;
    double intensity = 0.0;
    if (rains) {
        // The rain start can fall up to 20 % of the span before the session starts, so the track
        // may already be wet at t = 0.
        rain_start = session_start + rng.uniform(-0.2, 0.6) * span;
        rain_end = rain_start + rng.uniform(0.2, 0.6) * span;
        intensity = rng.uniform(0.45, 1.0);
    }
    // Minute steps from well before the session so early rain has soaked in.
    const double end = session_end + 3600.0;
    double wet = 0.0;
    for (double t = -3600.0; t <= end; t += 60.0) {
        const bool raining = t >= rain_start && t < rain_end;
        if (raining)
            wet = std::min(1.0, wet + 0.09 * intensity);
        else
            wet = std::max(0.0, wet - (0.02 + 0.0015 * std::max(0.0, track - 20.0)));
        air += rng.normal(0.0, 0.04) - (raining ? 0.03 : 0.0);
        // While raining or wet, the track temperature heads toward air + 2, otherwise air + 12,
        // closing 5 % of the gap each minute.
        const double track_goal = raining || wet > 0.3 ? air + 2.0 : air + 12.0;
        track += (track_goal - track) * 0.05 + rng.normal(0.0, 0.1);
        humidity = std::clamp(humidity + (raining ? 1.5 : 0.0) + rng.normal(0.0, 0.3), 10.0, 98.0);
        pressure += rng.normal(0.0, 0.05);
        wind = std::clamp(wind + rng.normal(0.0, 0.15), 0.0, 12.0);
        // Adding 360 before fmod keeps small negative steps inside [0, 360).
        wind_dir = std::fmod(wind_dir + rng.normal(0.0, 4.0) + 360.0, 360.0);
        // Steps before zero still advance the state and the random stream but are not stored;
        // samples run 0, 60, … up to session_end + 3600.
        if (t < 0.0)
            continue;
        minute_t_.push_back(t);
        wet_.push_back(wet);
        air_.push_back(std::round(air * 10.0) / 10.0);
        track_.push_back(std::round(track * 10.0) / 10.0);
        humidity_.push_back(std::round(humidity * 10.0) / 10.0);
        pressure_.push_back(std::round(pressure * 10.0) / 10.0);
        wind_.push_back(std::round(wind * 10.0) / 10.0);
        wind_dir_.push_back(std::round(wind_dir));
        rain_.push_back(raining);
    }
}

double WeatherModel::wetness(double t) const {
    return numeric::interp(std::vector<double>{t - start_}, minute_t_, wet_)[0];
}

std::string WeatherModel::condition(double t) const {
    const double w = wetness(t);
    return w < 0.2 ? "DRY" : (w < 0.6 ? "DAMP" : "WET");
}

WeatherTable WeatherModel::table(double end) const {
    WeatherTable table;
    std::size_t n = 0;
    // Samples are in ascending time, so this counts a prefix up to end inclusive; e.g. end 150
    // keeps 0, 60 and 120, giving n = 3.
    while (n < minute_t_.size() && minute_t_[n] <= end)
        ++n;
    auto head = [n](const std::vector<double>& v) {
        return std::vector<double>(v.begin(), v.begin() + static_cast<long>(n));
    };
    table.Time = head(minute_t_);
    table.AirTemp = head(air_);
    table.TrackTemp = head(track_);
    table.Humidity = head(humidity_);
    table.Pressure = head(pressure_);
    table.WindSpeed = head(wind_);
    table.WindDirection = head(wind_dir_);
    // Rainfall holds bools, so the double-only head lambda can't be used for it.
    table.Rainfall = std::vector<bool>(rain_.begin(), rain_.begin() + static_cast<long>(n));
    return table;
}

void render_session(const Weekend& weekend, const SessionPlan& plan, SessionKind kind,
                    Session& session) {
    const Circuit& c = *weekend.circuit;
    const std::uint64_t base_seed = session_seed(weekend, kind, "samples");
    // A lap's samples depend only on its plan and seed, so they are made when
    // first read; the laps table needs only the lap's timing.
    auto planned_laps = std::make_shared<const std::vector<PlannedLap>>(plan.laps);
    const Circuit* circuit = weekend.circuit;  // circuits live as long as the process
    session.lap_telemetry = LapTelemetryTable::generated(
        plan.laps.size(), [planned_laps, circuit, base_seed](std::size_t i) {
            const PlannedLap& planned = (*planned_laps)[i];
            // Each lap's seed is mixed from base_seed + i, so a lap's samples don't depend on
            // which laps were read before it.
            return render_lap(*circuit, planned.plan, planned.start, planned.target, planned.f_hint,
                              SeedMaker::mix(base_seed + i))
                .telemetry;
        });

    // Timing every lap is most of a session's load; laps are independent.
    const std::vector<LapTiming> timings =
        thread_pool::map_in_order(plan.laps, [&c](const PlannedLap& planned) {
            return time_lap(c, planned.plan, planned.target, planned.f_hint);
        });
    session.laps.reserve(plan.laps.size());
    for (std::size_t i = 0; i < plan.laps.size(); ++i) {
        const PlannedLap& planned = plan.laps[i];
        const DriverInfo& driver = plan.drivers[static_cast<std::size_t>(planned.car)];
        // A negative end_distance marks a lap driven to the line; a retiring lap has a positive
        // one.
        const bool complete = planned.plan.end_distance < 0.0;
        const LapTiming& r = timings[i];
        Lap lap;
        lap.Driver = driver.code;
        lap.DriverNumber = driver.number;
        lap.LapNumber = planned.lap_number;
        // A lap time needs all three: a timed lap, not deleted, and complete.
        if (planned.has_time && !planned.deleted && complete)
            lap.LapTime = round_ms(r.lap_time);
        if (complete) {
            const double s1 = round_ms(r.sector1);
            const double s2 = round_ms(r.sector2 - r.sector1);
            // The third sector takes the remainder, so the three sectors add up to the rounded lap
            // time. Example: 30.123 + 31.456 with a lap of 90.000 leaves 28.421, which is rounded
            // again to drop floating error.
            const double s3 = round_ms(r.lap_time) - s1 - s2;
            if (planned.has_sector1)
                lap.Sector1Time = s1;
            lap.Sector2Time = s2;
            if (planned.has_sector3)
                lap.Sector3Time = round_ms(s3);
        } else if (planned.has_sector1 &&
                   c.sector1_end <= session.lap_telemetry[i].Distance.back()) {
            // A lap cut short keeps its first sector only if its samples reach the line.
            lap.Sector1Time = round_ms(r.sector1);
        }
        if (planned.compound >= 0)
            lap.Compound = compound_name(planned.compound);
        lap.TyreLife = planned.tyre_life;
        lap.Stint = planned.stint;
        // A pit-in time needs the lap to reach pit entry, but a pit-out time is kept even on a lap
        // cut short.
        if (planned.plan.pit_in && complete)
            lap.PitInTime = round_ms(planned.start + r.pit_entry_time);
        if (planned.plan.pit_out)
            lap.PitOutTime = round_ms(planned.start + r.pit_exit_time);
        // Start and pit times are session times: the lap start plus offsets within the lap.
        lap.LapStartTime = round_ms(planned.start);
        lap.TrackCondition = planned.condition;
        lap.Deleted = planned.deleted;
        session.laps.push_back(std::move(lap));
    }
    // Mini sectors get their own seed, so adding them never shifts the telemetry streams.
    add_mini_sectors(session.laps, session_seed(weekend, kind, "mini-sectors"));
}

}  // namespace tarvella::timing::demo
