#pragma once
// Turns OpenF1's answers for one session into a timing::Session.
//
// Clock: session time 0 is the session's scheduled start (`date_start` of its
// sessions row); every `date` becomes seconds since then.
//
// Laps: one per `laps` row; a lap spans date_start -> date_start +
// lap_duration (else the sum of its sectors, else the next lap's start).
// Tyres from `stints` (age counts the lap itself), pit in/out from `pit`
// (in-lap = its lap_number, out-lap the next) and `is_pit_out_lap`. Track
// status is derived from race control (flags, safety cars, red flags);
// qualifying segments start at the "SESSION STARTED" rows of Q2 and Q3.
// Telemetry: car data merged with locations on the car-data clock (locations
// interpolated, "no fix" zeros skipped), distance integrated per lap.
//
// Pure: no I/O. Any thread. Problems the user should hear of go to the report.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/session.h"

namespace tarvella::timing::openf1 {

// Raw answers (JSON texts) for one session. Per-car telemetry is a list of
// bodies (one per time window) keyed by racing number.
struct SessionAnswers {
    std::string drivers, laps, stints, pit, race_control, weather, session_result;
    std::string intervals;  // races only; empty: none
    std::map<std::string, std::vector<std::string>> car_data, location;
};

struct MappingContext {
    int year = 0;
    SessionKind kind = SessionKind::Race;
    std::string name;  // "Race", "Sprint", ...
    EventRecord event;
    double start_utc = 0.0;  // session time 0, seconds since 1970 UTC
};

struct MappingReport {
    std::vector<std::string> warnings;
    std::size_t telemetry_samples = 0;
};

// Throws TimingError when the session cannot be replayed at all (no drivers,
// no laps, or neither car data nor locations), naming what is missing.
std::shared_ptr<Session> build_session(const SessionAnswers& answers, const MappingContext& context,
                                       MappingReport& report);

// "2023-09-16T13:03:35.292000+00:00" (zone "Z", "+HH:MM", "-HH:MM" or none =
// UTC) to seconds since 1970 UTC; absent when malformed.
std::optional<double> parse_openf1_date(std::string_view text);

// Track-status codes ("1" green, "2" yellow, "4" SC, "5" red, "6" VSC, "7"
// VSC ending) from race-control rows, one row per change.
std::vector<TrackStatusRow> track_status_from_race_control(std::string_view race_control_json,
                                                           double start_utc);

}  // namespace tarvella::timing::openf1
