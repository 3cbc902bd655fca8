#pragma once
// The race record: a race or sprint resampled onto one 25 fps clock, as the
// race window replays it and as the computed-data file stores it. No Qt here.
//
// Memory: a full race is ~136,000 frames x 20 cars, so a DriverEntry is kept
// compact (floats, small integers, the code as a table index).

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/lap_summary.h"
#include "records/race_history.h"
#include "records/tower_table.h"
#include "records/weather_track.h"  // WeatherSnapshot, WeatherTrack

namespace tarvella {

inline constexpr int FPS = 25;
inline constexpr double DT = 1.0 / FPS;  // seconds between frames

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A driver code of at most three characters, held as a two-byte index into
// one process-wide table of the codes seen so far: a race record holds
// millions of entries and a handful of codes. Copying and comparing for
// equality are integer operations; ordering is by the text. Safe to create
// from several threads at once. Throws std::length_error once 65,535
// different codes exist in the process (a damaged file could ask for that).
class DriverCode {
  public:
    DriverCode() = default;             // the empty code
    DriverCode(std::string_view code);  // keeps at most 3 characters
    std::string_view view() const;
    std::string str() const { return std::string(view()); }
    friend bool operator==(const DriverCode&, const DriverCode&) = default;
    friend std::strong_ordering operator<=>(const DriverCode& a, const DriverCode& b) {
        return a.view().compare(b.view()) <=> 0;
    }

  private:
    std::uint16_t index_ = 0;
};

// Where a car stands in the race at a frame.
enum class CarState : std::uint8_t {
    Running = 0,
    Finished = 1,  // took the chequered flag: its place is frozen
    Out = 2,       // retired: from the moment it stopped
};

// One car in one frame, all values resampled at the frame's time. The fields
// are ordered so that the entry has no padding (48 bytes).
struct DriverEntry {
    float x = 0;          // world units
    float y = 0;          // world units
    float dist = 0;       // metres since the start of `lap`, on the common lap length
    float rel_dist = 0;   // 0..1, rounded to 4 decimals
    float tyre = 0;       // compound code as a real (fractional around a change)
    float tyre_life = 0;  // laps
    float speed = 0;      // km/h
    float throttle = 0;   // percent
    float brake = 0;      // 0..1
    // Metres along the race, never decreasing: (lap - 1) x lap length + dist.
    // The one measure of who is ahead (see records/race_progress.h).
    float progress = 0;
    DriverCode code;
    std::int16_t lap = 0;
    std::uint8_t position = 0;  // 1 = leader
    std::uint8_t gear = 0;
    std::uint8_t drs = 0;  // 10/12/14 open, 8 available
    CarState state = CarState::Running;

    friend bool operator==(const DriverEntry&, const DriverEntry&) = default;
};
static_assert(sizeof(DriverEntry) == 48, "a race holds millions of entries: keep them unpadded");

struct Frame {
    double t = 0;  // seconds since the earliest telemetry sample, 3 decimals
    int lap = 0;   // lap of the car in position 1
    // Running order: running and finished cars by progress (finished cars in
    // classification order), then retired cars, the latest retirement first.
    std::vector<DriverEntry> drivers;
    std::optional<WeatherSnapshot> weather;

    // The entry for a driver code, or nullptr.
    const DriverEntry* driver(std::string_view code) const;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// The leader's lap in a frame, as every view of the race counts it: the lap
// of the car in front of the running order (the frame's own `lap` when it has
// no cars), at least 1.
int leader_lap(const Frame& frame);

struct TrackStatusRecord {
    std::string status;              // "2" yellow, "4" SC, "5" red, "6"/"7" VSC, else green
    double start_time = 0;           // seconds on the frames' clock (may be negative)
    std::optional<double> end_time;  // absent for the last record

    friend bool operator==(const TrackStatusRecord&, const TrackStatusRecord&) = default;
};

// A race-control message (flags, safety car, penalties, track limits, DRS)
// as the replay shows it.
struct RaceControlRecord {
    double time = 0;                  // seconds on the frames' clock (may be negative)
    std::optional<int> lap;           // the leader's lap when it was sent
    std::string category;             // "Flag", "SafetyCar", "Drs", "CarEvent", "Other"
    std::string message;              // e.g. "SAFETY CAR DEPLOYED"
    std::optional<std::string> flag;  // "GREEN", "YELLOW", "RED", "CHEQUERED", ...

    friend bool operator==(const RaceControlRecord&, const RaceControlRecord&) = default;
};

struct RaceRecord {
    std::vector<Frame> frames;
    std::map<std::string, Rgb> driver_colors;
    std::vector<TrackStatusRecord> track_statuses;
    int total_laps = 0;
    std::map<int, int> max_tyre_life;  // compound code -> longest tyre life, >= 1
    double lap_length = 0;             // metres: the common lap length behind `progress`
    std::vector<RaceControlRecord> race_control_messages;  // in time order
    LapSummary lap_summary;  // leader crossings and the session-time origin
    TowerTable tower;        // what the timing tower reads (records/tower_table.h)
    // One scan over the frames (records/race_history.h): what the replay
    // needs of the whole race. Covers the frames when `history.frames`
    // equals their count; a record built by hand may leave it empty.
    RaceHistory history;
    // The session's weather samples on the frames' clock: a built frame's
    // weather is the track's at its time. Empty without weather, and in a
    // record built by hand or live, whose frames carry their own.
    WeatherTrack weather;

    friend bool operator==(const RaceRecord&, const RaceRecord&) = default;
};

}  // namespace tarvella
