#pragma once
// FrameView: everything the race window shows about one frame, derived once
// per tick from the race record and the replay state. Draw code only reads it;
// nobody computes running order, gaps, the leader's lap, retirements or tyre
// health anywhere else. No Qt, one thread.
//
// Units: progress and gaps in metres, gap times in seconds at the fixed
// GAP_METRES_PER_SECOND (about 200 km/h), time in seconds on the frames' clock.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_store.h"
#include "records/race_record.h"
#include "replay/race_codes.h"
#include "tyre_model/tyre_health.h"

namespace tarvella {

inline constexpr double GAP_METRES_PER_SECOND = 55.56;

inline double gap_seconds(double metres) {
    return metres / GAP_METRES_PER_SECOND;
}

// The gap from one car to another one.
struct CarGap {
    std::string code;  // the other car
    double metres = 0;
    double seconds = 0;
};

struct CarView {
    std::string code;
    Rgb color{255, 255, 255};            // white when the session has no colour
    const DriverEntry* entry = nullptr;  // into the view's frame; never null
    int position = 1;                    // running order, 1 = leader
    CarState state = CarState::Running;
    DrsState drs = DrsState::Off;
    // To the leader; absent for the leader and for cars that are out. A car
    // that took the flag keeps the gap it crossed the line with.
    std::optional<CarGap> to_leader;
    // Whole laps behind the leader: once the leader has passed it (progress a
    // lap or more behind), or, after the leader's flag, the laps it will
    // finish short of the leader's. 0 for the leader and cars that are out.
    int laps_down = 0;
    // To the car directly in front / behind in the running order; absent at
    // the ends and for (or to) a car that is out.
    std::optional<CarGap> ahead;
    std::optional<CarGap> behind;
    std::optional<TyreHealthRecord> tyre_health;   // absent without the model
    std::optional<std::string> tyre_health_error;  // the model's error for this car
    // Bright share of the tyre icon, 0..1: the model's health when there is
    // a model (full when it has no record), else the tyre's age against the
    // compound's longest stint.
    double tyre_share = 1.0;
    // Seconds since the car stopped, for a car that is out.
    std::optional<double> out_for;

    bool out() const { return state == CarState::Out; }
};

struct FrameView {
    int frame_number = 0;
    double t = 0;        // seconds
    int leader_lap = 1;  // lap of the car in front, at least 1
    std::optional<int> total_laps;
    TrackStatus track_status = TrackStatus::Green;
    // A copy of the record's frame, held by the view (and its copies), so
    // that it outlives the store's cache around the playhead; null when the
    // record has no frames.
    const Frame* frame = nullptr;
    std::vector<CarView> cars;    // running order
    std::shared_ptr<Frame> held;  // what `frame` points at

    // The replay's last frame is on screen.
    bool at_end = false;

    const CarView* car(std::string_view code) const;
    bool empty() const { return cars.empty(); }
    // The car in front has taken the chequered flag.
    bool leader_finished() const {
        return !cars.empty() && cars.front().state == CarState::Finished;
    }
};

// Builds FrameViews for one replay. Holds references to `data` (everything
// but the frames) and `frames`, which must outlive it; frames may only be
// appended.
class FrameViewBuilder {
  public:
    FrameViewBuilder(const RaceRecord& data, const FrameStore& frames);
    // A record that holds its frames whole (tests, tools): the builder reads
    // a copy of them.
    explicit FrameViewBuilder(const RaceRecord& data);
    // Finds again where cars finished or stopped, after frames were appended
    // to the record.
    void refresh();

    // Rebuilds `view` for a frame (clamped into the replay), reusing its
    // storage. `tyres` may be null (no tyre model); it is asked once per car,
    // and an error it throws is kept in that car's tyre_health_error.
    void build(int frame_number, TyreHealthProvider* tyres, FrameView& view) const;
    FrameView build(int frame_number, TyreHealthProvider* tyres = nullptr) const;

    // The frame at which a car took the flag / stopped; absent for a car that
    // never did.
    std::optional<int> finish_frame(std::string_view code) const;
    std::optional<int> out_frame(std::string_view code) const;

  private:
    std::unique_ptr<const FrameStore> own_frames_;  // the copy a whole record gives
    const RaceRecord& data_;
    const FrameStore& frames_;
    // Frame at which each car that finished took the flag, and at which each
    // car that retired stopped.
    std::map<std::string, int, std::less<>> finish_frame_;
    std::map<std::string, int, std::less<>> out_frame_;
};

}  // namespace tarvella
