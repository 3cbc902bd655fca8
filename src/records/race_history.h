#pragma once
// What happened over a whole race, found by one scan over its frames in
// order when the record is built and stored in the record file's head: the
// leader's laps, retirements, finishes, pit stops, position changes, the
// leader's progress, whether any frame has weather, and the fastest lap the
// frames show. Whoever needs the whole race at start (moments, the progress
// bar, the classification, the finishing and stopping frames) reads this
// instead of walking the frames, which a replay decodes around its playhead.
// A live record grows it a frame at a time (RaceHistory::extend). No Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvella {

struct Frame;
namespace container {
class PayloadWriter;
class PayloadReader;
}  // namespace container

// From this frame on the leader is on `lap` (leader_lap).
struct LeaderLapChange {
    int frame = 0;
    int lap = 1;
    friend bool operator==(const LeaderLapChange&, const LeaderLapChange&) = default;
};

// A frame at which a car is marked out while it was not in the frame before.
struct RetirementEvent {
    int frame = 0;
    std::string code;
    int car_lap = 0;      // the car's own lap then
    bool first = false;   // the first frame at which this car is out at all
    bool moment = false;  // the car had been seen, not out, in an earlier frame
    friend bool operator==(const RetirementEvent&, const RetirementEvent&) = default;
};

// Where a running car's tyre age drops: a tyre change begins.
struct PitStopEvent {
    int frame = 0;
    std::string code;
    // Compound code of the new tyres (lib/tyre_compounds.h), once the change
    // is over; absent before, or when the compound value was not finite.
    std::optional<int> compound;
    friend bool operator==(const PitStopEvent&, const PitStopEvent&) = default;
};

// Where a running car's place differs from the frame before.
struct PositionChangeEvent {
    int frame = 0;
    std::string code;
    int from = 0;
    int to = 0;
    friend bool operator==(const PositionChangeEvent&, const PositionChangeEvent&) = default;
};

// A car's first finished and first out frame, and what the scan remembers of
// it between frames (so that a table read back can still be extended).
struct CarHistory {
    std::string code;
    std::optional<int> finished;  // first frame at which it is Finished
    std::optional<int> out;       // first frame at which it is Out

    // The car in the last frame scanned that held it.
    std::uint8_t state = 0;  // CarState
    int position = 0;
    float tyre_life = 0;
    bool changing_tyres = false;  // inside a drop of the tyre age
    int lap = 0;
    float progress = 0;
    float speed = 0;  // km/h
    double t = 0;
    std::optional<double> crossed;  // time of its last line crossing seen
    friend bool operator==(const CarHistory&, const CarHistory&) = default;
};

struct RaceHistory {
    int frames = 0;  // frames scanned
    bool has_weather = false;
    std::vector<LeaderLapChange> leader_laps;           // the first one at frame 0
    std::vector<RetirementEvent> retirements;           // in scan order
    std::vector<PitStopEvent> pit_stops;                // in scan order
    std::vector<PositionChangeEvent> position_changes;  // in scan order
    // Per frame, the most progress (metres) the car in front of the running
    // order has shown up to that frame, at least 0.
    std::vector<float> leader_progress;
    // The quickest lap timed between two line crossings the frames show
    // (see replay/race_result.h, find_fastest_lap).
    std::optional<std::string> fastest_code;
    int fastest_lap = 0;
    double fastest_seconds = 0;
    std::vector<CarHistory> cars;  // in order of first appearance

    // Scans one more frame (frame number `frames`). `lap_length` is the
    // record's (metres; the fastest lap is not timed without one).
    void extend(const Frame& frame, double lap_length);

    // The leader's lap at a frame scanned (leader_lap of that frame).
    int leader_lap_at(int frame) const;
    // The first frame at which the leader is on `lap` or later, when any.
    std::optional<int> first_frame_of_lap(int lap) const;
    const CarHistory* car(std::string_view code) const;

    friend bool operator==(const RaceHistory&, const RaceHistory&) = default;
};

// The table in a record file's head (records/race_record_file.cpp). Reading
// checks what the table can check on its own and throws MalformedPayload;
// the frame numbers are checked against the record's frames by the reader.
void write_race_history(container::PayloadWriter& w, const RaceHistory& history);
RaceHistory read_race_history(container::PayloadReader& r);
// Every frame number in `history` lies within its scanned frames, and it
// holds a progress per frame.
bool race_history_consistent(const RaceHistory& history);

// One scan over `count` frames, `frame(i)` giving frame i.
template <class FrameAt>
RaceHistory scan_race_history(std::size_t count, double lap_length, FrameAt&& frame) {
    RaceHistory history;
    for (std::size_t i = 0; i < count; ++i)
        history.extend(frame(i), lap_length);
    return history;
}

}  // namespace tarvella
