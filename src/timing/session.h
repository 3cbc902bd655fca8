#pragma once
// In-memory model of one loaded timing session, independent of where the data
// came from (the demo simulator or a real archive client). Plain data: every
// source fills these structs and every consumer reads them. No Qt here.
//
// Units: times are seconds (durations since the session start or the lap
// start, as each field says); X/Y are world units (decimetres, 10 = 1 m);
// Distance is metres; Speed km/h; Throttle percent; Brake 0/1 (on/off).
// A value the feed does not have is std::nullopt, never a placeholder.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing/lap_telemetry_table.h"
#include "timing/session_kind.h"
#include "timing/telemetry.h"

namespace tarvella::timing {

// "D days HH:MM:SS.ffffff" for a non-negative duration (fraction always six digits).
std::string duration_text(Seconds seconds);

struct DateTime {
    int year = 0;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;

    bool operator==(const DateTime&) const = default;
};

// The event (race weekend) a session belongs to.
struct EventRecord {
    std::optional<std::string> EventName;
    int RoundNumber = 0;  // 0 for a pre-season testing event
    std::optional<std::string> Location;
    std::optional<std::string> Country;
    std::optional<DateTime> EventDate;
    std::string
        EventFormat;  // "conventional", "sprint", "sprint_shootout", "sprint_qualifying", "testing"
    bool is_testing = false;

    bool operator==(const EventRecord&) const = default;
};

struct DriverRecord {
    std::string DriverNumber;  // e.g. "44"
    std::string Abbreviation;  // three-letter driver code
    std::string FullName;
    std::string TeamName;
    std::optional<std::string> TeamColor;  // "#RRGGBB"

    bool operator==(const DriverRecord&) const = default;
};

// One row of the laps table.
struct Lap {
    std::string Driver;  // driver code
    std::string DriverNumber;
    int LapNumber = 0;               // 1-based
    std::optional<Seconds> LapTime;  // absent for deleted/aborted laps
    std::optional<Seconds> Sector1Time;
    std::optional<Seconds> Sector2Time;
    std::optional<Seconds> Sector3Time;
    std::optional<std::string> Compound;  // "SOFT", "MEDIUM", "HARD", "INTERMEDIATE", "WET"
    std::optional<double> TyreLife;       // laps on this set, counting this lap
    std::optional<int> Stint;             // 1-based
    std::optional<Seconds> PitInTime;     // session time the car entered the pit lane (in-lap)
    std::optional<Seconds> PitOutTime;    // session time the car left the pit lane (out-lap)
    std::optional<Seconds> LapStartTime;  // session time the lap began
    std::optional<std::string> TrackCondition;  // "DRY", "DAMP", "WET"
    bool Deleted = false;  // time deleted by race control (LapTime is then absent)
    // Mini-sector statuses of sectors 1-3 in the feed's codes (0 none, 2048
    // slower, 2049 personal best, 2051 overall best, 2064 pit lane; see
    // timing_marks.h); a sector the feed gave none for is empty.
    std::array<std::vector<int>, 3> SectorSegments;

    bool operator==(const Lap&) const = default;
};

using LapsTable = std::vector<Lap>;

// A gap as the timing feed publishes it: seconds, whole laps ("+1 LAP"), or
// the leader's own line ("LAP 12").
struct FeedGap {
    std::optional<Seconds> Value;  // seconds; absent for a lap count or the leader
    int Laps = 0;                  // whole laps behind, when the feed says so
    bool Leader = false;           // the car leads (the feed shows its lap)

    bool operator==(const FeedGap&) const = default;
};

// One car's gap to the leader and interval to the car ahead as the feed had
// them from `Time` on (races only). A value the feed blanked is absent.
struct GapSample {
    std::string Driver;  // driver code
    Seconds Time = 0.0;  // since the session start
    std::optional<FeedGap> GapToLeader;
    std::optional<FeedGap> IntervalToAhead;

    bool operator==(const GapSample&) const = default;
};

// One change of a car's place in the feed's order (in qualifying, the order
// of best laps).
struct PlaceSample {
    std::string Driver;  // driver code
    Seconds Time = 0.0;  // since the session start
    int Position = 0;    // 1 = first

    bool operator==(const PlaceSample&) const = default;
};

struct ResultRow {
    std::string DriverNumber;
    std::string Abbreviation;
    std::string FullName;
    std::optional<int> Position;
    std::optional<Seconds> Q1;
    std::optional<Seconds> Q2;
    std::optional<Seconds> Q3;
    std::string Status;  // "Finished", "+1 Lap", "Retired", ...

    bool operator==(const ResultRow&) const = default;
};

struct TrackStatusRow {
    Seconds Time = 0.0;  // since the session start
    std::string Status;  // "1" green, "2" yellow, "4" SC, "5" red, "6" VSC, "7" VSC ending

    bool operator==(const TrackStatusRow&) const = default;
};

// Weather samples; each channel is absent when the feed lacks the column.
struct WeatherTable {
    std::vector<Seconds> Time;                         // since the session start
    std::optional<std::vector<double>> TrackTemp;      // deg C
    std::optional<std::vector<double>> AirTemp;        // deg C
    std::optional<std::vector<double>> Humidity;       // percent
    std::optional<std::vector<double>> Pressure;       // mbar
    std::optional<std::vector<double>> WindSpeed;      // m/s
    std::optional<std::vector<double>> WindDirection;  // degrees
    std::optional<std::vector<bool>> Rainfall;         // on/off

    std::size_t size() const { return Time.size(); }
    bool empty() const { return Time.empty(); }

    bool operator==(const WeatherTable&) const = default;
};

// One message of race control, in the order they were sent.
struct RaceControlMessage {
    Seconds Time = 0.0;               // since the session start
    std::optional<int> Lap;           // the leader's lap when it was sent
    std::string Category;             // "Flag", "SafetyCar", "Drs", "CarEvent", "Other"
    std::string Message;              // e.g. "SAFETY CAR DEPLOYED"
    std::optional<std::string> Flag;  // "GREEN", "YELLOW", "RED", "CHEQUERED", ...

    bool operator==(const RaceControlMessage&) const = default;
};

struct CircuitInfo {
    double rotation = 0.0;  // degrees to turn the map

    bool operator==(const CircuitInfo&) const = default;
};

// Lap indices (into Session::laps) of the three qualifying segments; a
// segment the session did not have is absent.
using QualifyingSplit = std::array<std::optional<std::vector<std::size_t>>, 3>;

// A fully loaded session. Read-only after loading: several threads may read
// one Session at once.
struct Session {
    int year = 0;
    SessionKind kind = SessionKind::Race;
    std::string name;  // "Race", "Sprint", "Qualifying", "Sprint Qualifying"
    EventRecord event;
    std::vector<std::string> driver_numbers;  // the service's order
    std::vector<DriverRecord> drivers;        // same order as driver_numbers
    LapsTable laps;
    LapTelemetryTable lap_telemetry;  // lap_telemetry[i] belongs to laps[i]
    std::vector<ResultRow> results;
    std::vector<TrackStatusRow> track_status;
    std::optional<WeatherTable> weather;  // absent when the feed has none
    std::vector<RaceControlMessage> race_control_messages;
    // The feed's own gaps and intervals, in time order; empty when the source
    // has none (the demo, a qualifying session).
    std::vector<GapSample> gaps;
    // The feed's order as it changed (qualifying: by best lap), in time
    // order; empty when the source has none (the demo, a race).
    std::vector<PlaceSample> places;
    // Scheduled race distance in laps as the feed last gave it (races only).
    std::optional<int> TotalLaps;
    CircuitInfo circuit_info;
    // Session-time boundaries between Q1/Q2 and Q2/Q3 (qualifying only);
    // a lap belongs to the segment in which it started.
    std::vector<Seconds> segment_starts;

    // Unique per session and usable in a file name once spaces become "_",
    // e.g. "2024 Round 5 Harbour Grand Prix - Race".
    std::string text_form() const;

    const DriverRecord* driver_by_number(std::string_view number) const;
    const DriverRecord* driver_by_code(std::string_view code) const;

    // Indices into laps, in lap order.
    std::vector<std::size_t> laps_of_driver_number(std::string_view number) const;
    std::vector<std::size_t> laps_of_driver(std::string_view code) const;

    // Fastest lap: the lowest LapTime among laps that have one and are not
    // deleted; absent when none qualifies.
    std::optional<std::size_t> fastest_lap() const;
    std::optional<std::size_t> fastest_lap_of_driver(std::string_view code) const;
    std::optional<std::size_t> fastest_lap_of(const std::vector<std::size_t>& lap_indices) const;

    QualifyingSplit split_qualifying_laps() const;

    const Telemetry& telemetry(std::size_t lap_index) const { return lap_telemetry.at(lap_index); }

    // A copy without the per-lap samples (lap_telemetry empty): the samples are
    // most of a race session's memory, and once the race record is built the
    // window needs only the laps, results and the rest.
    Session without_lap_telemetry() const;

    bool operator==(const Session&) const = default;
};

}  // namespace tarvella::timing
