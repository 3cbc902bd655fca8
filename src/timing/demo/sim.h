#pragma once
// The session simulators: they plan every lap (times, tyres, pit stops,
// incidents) as LapSpecs; render_session then turns the plan into the laps
// table and per-lap telemetry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timing/demo/circuit.h"
#include "timing/demo/lap_trace.h"
#include "timing/demo/world.h"
#include "timing/session.h"

namespace tarvella::timing::demo {

// Everything a simulator needs to know about the weekend.
struct Weekend {
    int year = 0;
    int round = 0;
    CalendarEvent event;
    const Circuit* circuit = nullptr;
    std::vector<DriverInfo> lineup;
    // True degradation (s per lap of tyre age, before abrasion) per compound code 0-4.
    std::array<double, 5> degradation{};
    bool rainy = false;  // the weekend's weather may bring rain
};

Weekend make_weekend(int year, int round_number);

// Tyre compound names by code (SOFT 0 ... WET 4).
const char* compound_name(int code);
int compound_category(int code);  // 0 slick, 1 intermediate, 2 wet

// Lap-time pieces shared by the simulators, seconds.
double compound_offset(int code);                    // fresh-tyre pace gap to SOFT on a dry track
double condition_penalty(int code, double wetness);  // wet track, and tyre not suiting it
double warmup_penalty(int code, int tyre_life);      // a new set coming up to temperature
int wanted_category(double wetness);                 // 0 slick, 1 intermediate, 2 wet

// Track wetness over a session: 0 dry ... 1 soaking; and the weather table.
class WeatherModel {
  public:
    WeatherModel(std::uint64_t seed, bool rain_possible, double session_start, double session_end);
    double wetness(double t) const;
    std::string condition(double t) const;  // "DRY", "DAMP", "WET"
    // Every minute from the session start to `end` (s).
    WeatherTable table(double end) const;

  private:
    double start_ = 0.0;
    std::vector<double> minute_t_, wet_, air_, track_, humidity_, pressure_, wind_, wind_dir_;
    std::vector<bool> rain_;
};

struct PlannedLap {
    int car = 0;  // index into the plan's drivers
    int lap_number = 1;
    double start = 0.0;            // session time, s
    std::optional<double> target;  // official lap time when known, s
    double f_hint = 1.0;           // pace factor when target is absent
    LapPlan plan;
    int compound = -1;
    int tyre_life = 1;
    int stint = 1;
    bool has_time = true;
    bool has_sector1 = true;
    bool has_sector3 = true;
    bool deleted = false;
    std::string condition = "DRY";
};

struct SessionPlan {
    std::vector<DriverInfo> drivers;  // the service's order (classification)
    std::vector<PlannedLap> laps;
    std::vector<ResultRow> results;
    std::vector<TrackStatusRow> status;
    std::optional<WeatherTable> weather;
    std::vector<Seconds> segment_starts;
    std::vector<RaceControlMessage> race_control;  // races only, in time order
};

// Qualifying or sprint qualifying.
SessionPlan plan_qualifying(const Weekend& weekend, SessionKind kind);
// Race or sprint; the grid comes from the matching qualifying.
SessionPlan plan_race(const Weekend& weekend, SessionKind kind);

// What race control saw of a simulated race, besides the track-status rows.
struct RaceIncidents {
    struct Retirement {
        std::size_t driver = 0;                // index into the plan's drivers
        std::string cause;                     // the result's status, e.g. "Collision"
        double stopped_at = 0.0;               // session time, s
        double lap_fraction = 0.5;             // where on its lap the car stopped, 0..1
        std::optional<double> neutralised_at;  // start of the period it brought out
    };
    std::vector<Retirement> retirements;
    double chequered = -1.0;  // session time the leader took the flag; < 0 when none
};

// Race control's messages for a planned race, into plan.race_control in time
// order: flags and their clearing from plan.status, safety car and VSC, DRS,
// cars stopped, collisions with the stewards' decisions, and track-limits
// deletions (those laps are marked deleted in plan.laps). Seeded apart from
// the race, so the racing is the same with or without them.
void add_race_control(const Weekend& weekend, SessionKind kind, const RaceIncidents& incidents,
                      SessionPlan& plan);

// Laps table and telemetry from a plan.
void render_session(const Weekend& weekend, const SessionPlan& plan, SessionKind kind,
                    Session& session);

// Seeds are derived from the weekend, the session and a salt, so every load
// is identical.
std::uint64_t session_seed(const Weekend& weekend, SessionKind kind, std::string_view salt);

}  // namespace tarvella::timing::demo
