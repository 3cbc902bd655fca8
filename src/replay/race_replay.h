#pragma once
// RaceReplay: one race as the race window replays it, built once before the
// window opens. It owns the race record, the frame-view builder over it, the
// tyre-health provider (the tyre model fitted on the session's laps), the
// pit-rejoin predictor with its pit-loss estimate, the race's moments and the
// reference lap the track map is drawn from. The window owns one RaceReplay
// and its own ReplayState; panels read both through const views. No Qt.
//
// Thread: built on any thread; afterwards used from one thread only (the
// window's), as the tyre provider keeps a cache. Not copyable or movable:
// the builder, the predictor and the moments refer to the record.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/reporter.h"
#include "records/frame_store.h"
#include "records/race_record.h"
#include "records/tower_table_build.h"
#include "replay/frame_view.h"
#include "replay/pit_rejoin.h"
#include "replay/race_moments.h"
#include "replay/race_result.h"
#include "timing/session.h"
#include "timing/telemetry.h"
#include "tyre_model/tyre_health.h"

namespace tarvella {

// Creates the tyre-health adapter for a session and fits the model on its
// laps, the fit's lines going to `report`. Returns nullptr when the fit
// reports failure; throws when creating or fitting raises an error.
std::unique_ptr<TyreHealthProvider> make_degradation_integrator(
    std::shared_ptr<const timing::Session> session, const Reporter& report = {});

class RaceReplay {
  public:
    // `record` is what is replayed (track statuses, colours, total laps: the
    // number the window shows); its frames come from `frames` (a record file
    // opened around the playhead, records/race_record_file.h), the record's
    // own `frames` left empty. `reference_lap` (X, Y, DRS) and
    // `circuit_rotation` (degrees) place the track map. `session` (may be
    // null; its lap samples are not read) gives the pit-loss estimate and the
    // tyre model, whose fit runs here and says its lines through `report`; a
    // failed or throwing fit leaves the replay without a tyre model.
    RaceReplay(RaceRecord record, std::unique_ptr<FrameStore> frames,
               timing::Telemetry reference_lap, double circuit_rotation,
               std::shared_ptr<const timing::Session> session, const Reporter& report = {});
    // The record's own frames, held in memory (the demo without a file, a
    // live session, tests).
    RaceReplay(RaceRecord record, timing::Telemetry reference_lap, double circuit_rotation,
               std::shared_ptr<const timing::Session> session, const Reporter& report = {});
    // A replay of these tyres instead of a fitted model (tests, benchmarks);
    // `tyres` may be null.
    RaceReplay(RaceRecord record, timing::Telemetry reference_lap, double circuit_rotation,
               std::unique_ptr<TyreHealthProvider> tyres, PitLossEstimate pit_loss = {});
    ~RaceReplay();
    RaceReplay(const RaceReplay&) = delete;
    RaceReplay& operator=(const RaceReplay&) = delete;

    // Everything but the frames (its `frames` are empty); its history covers
    // the frames.
    const RaceRecord& record() const { return record_; }
    int frame_count() const { return static_cast<int>(frames_->size()); }
    // One frame, `i` in [0, frame_count()). Callers bind the result as
    // `const Frame&` (or `const auto&`) and keep it no longer than the
    // statement that needs it: frames may come from a cache around the
    // playhead (see FrameStore::frame).
    const Frame& frame(int i) const { return frames_->frame(static_cast<std::size_t>(i)); }
    const FrameStore& frames() const { return *frames_; }
    // Where the window plays and how fast (frames per second of wall time,
    // negative backwards, 0 paused), so that the frames ahead are decoded in
    // time (FrameStore::play_hint).
    void play_hint(int frame, double frames_per_second) const;
    // A live session's record grows at its end: `frames` continue the record
    // (the stretch after its last frame, on the same clock), and `tables`
    // (frames unused) hold the colours, statuses, messages and counts as
    // the session now stands. Views built before refer to the old frames:
    // build them again. The moments and the classification are worked out
    // again from the grown record. `session`, when given, is the session as
    // it now stands: the timed fastest lap, the laps the charts read, the
    // results and the retirement reasons follow it, and the tyre model is
    // fitted on its laps again as they grow. The record's head tables grow
    // with the frames, without a pass over the old ones: the history, the
    // lap summary (its origin from `tables`) and the tower table (its laps
    // from `session`). Only a replay whose frames are in memory grows
    // (std::logic_error otherwise).
    void append(std::vector<Frame> frames, const RaceRecord& tables,
                const std::shared_ptr<const timing::Session>& session = {});
    // Some frame has a weather snapshot.
    bool has_weather() const { return record_.history.has_weather; }
    const timing::Telemetry& reference_lap() const { return reference_lap_; }
    double circuit_rotation() const { return circuit_rotation_; }  // degrees

    const RaceMoments& moments() const { return moments_; }
    const PitRejoinPredictor& pit_rejoin() const { return pit_rejoin_; }
    // Absent when the tyre model could not be fitted.
    bool has_tyre_model() const { return tyres_ != nullptr; }

    // Rebuilds `view` for a frame (clamped into the replay), asking the tyre
    // model for every car (see FrameViewBuilder).
    void build_view(int frame_number, FrameView& view);
    // Forgets the tyre model's cached answers (a restart from frame 0).
    void clear_tyre_cache();

    // The classification at the replay's last frame (race_result.h), worked
    // out on the first call. The fastest lap is the session's timed one;
    // without a session, one pass over the frames finds it.
    const std::vector<ClassifiedCar>& classification() const;
    const std::optional<FastestLap>& fastest_lap() const;
    // Why a car retired, when the session's results say more than "Retired".
    const std::map<std::string, std::string, std::less<>>& retirement_reasons() const {
        return retirement_reasons_;
    }
    // The session's laps (empty without a session), what the charts read.
    const timing::LapsTable& laps() const { return laps_; }
    // Driver codes by classified position from the session's results (empty
    // without a session or results).
    const std::vector<std::string>& finishing_order() const { return finishing_order_; }

  private:
    void refit_tyres(const std::shared_ptr<const timing::Session>& session);
    struct RecordInMemory {
        RaceRecord record;  // its frames moved out
        std::unique_ptr<FrameStore> frames;
    };
    static RecordInMemory in_memory(RaceRecord record);
    RaceReplay(RecordInMemory parts, timing::Telemetry reference_lap, double circuit_rotation,
               std::shared_ptr<const timing::Session> session, const Reporter& report);

    std::unique_ptr<FrameStore> frames_;
    RaceRecord record_;                    // its history covers frames_
    MemoryFrameStore* growing_ = nullptr;  // frames_ when it is in memory
    timing::Telemetry reference_lap_;
    double circuit_rotation_ = 0.0;
    FrameViewBuilder builder_;
    PitRejoinPredictor pit_rejoin_;
    std::unique_ptr<TyreHealthProvider> tyres_;
    std::size_t laps_at_tyre_fit_ = 0;  // the growing session's laps at the last fit
    RaceMoments moments_;
    std::map<std::string, std::string, std::less<>> retirement_reasons_;
    std::optional<FastestLap> timed_fastest_lap_;  // from the session's laps
    timing::LapsTable laps_;
    std::vector<std::string> finishing_order_;
    std::map<std::string, timing::FeedGap, std::less<>> final_gaps_;  // the feed's, for the result
    // What growing the lap summary and the tower table carries from one
    // appended frame to the next; made at the first append.
    std::optional<LeaderCrossingScan> crossing_scan_;
    std::optional<TowerMarksCarry> tower_carry_;
    // Worked out on first use (one thread, see above).
    mutable std::optional<std::optional<FastestLap>> fastest_lap_;      // outer: worked out yet
    mutable std::optional<std::vector<ClassifiedCar>> classification_;  // absent: not yet
};

}  // namespace tarvella
