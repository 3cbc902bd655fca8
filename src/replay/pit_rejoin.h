#pragma once
// Pit-rejoin prediction: where the selected car would come back onto the
// track if it pitted now. No Qt, one thread.
//
// Two steps:
// 1. estimate_pit_loss, once per session: the time a stop costs, taken from
//    the session's own stops (in-lap plus out-lap against reference laps,
//    median over the race), one figure for green running and a reduced one
//    for stops under the safety car or the virtual safety car.
// 2. PitRejoinPredictor::predict, once per drawn frame: the car's own
//    position `loss` seconds ago is where it would be after losing that time,
//    so the cars now ahead of that point are the cars ahead after the stop.
//    Only frames up to the current one are read (nothing of the race's
//    future); cost is one frame look-up plus a search back from the current
//    frame over the car ahead's past frames, microseconds per call.
//
// Units: seconds, metres of race progress, world units for x/y.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/frame_store.h"
#include "records/race_record.h"
#include "replay/frame_view.h"
#include "timing/session.h"

namespace tarvella {

// Used when the session has fewer than kMinPitStops usable green stops: a
// typical pit-lane loss of a modern circuit.
inline constexpr double kDefaultPitLoss = 21.0;  // s
// Used when it has fewer than kMinPitStops usable stops under SC/VSC: the
// share of the green loss such a stop typically costs, the field being slow.
inline constexpr double kNeutralisedPitLossRatio = 0.55;
inline constexpr int kMinPitStops = 3;

struct PitLossEstimate {
    double green = kDefaultPitLoss;                                   // s
    double neutralised = kDefaultPitLoss * kNeutralisedPitLossRatio;  // s
    int green_stops = 0;        // stops the green figure is the median of; 0: default
    int neutralised_stops = 0;  // likewise; 0: green x kNeutralisedPitLossRatio
};

// Stops are an in-lap (PitInTime) followed by the same driver's next lap as
// out-lap (PitOutTime), both timed (LapTime, else the lap start times), not
// on lap 1 and not during a red flag (tyres change for free then).
// - A green stop (no SC/VSC while it lasts) costs in-lap + out-lap minus
//   twice the median of the driver's clean laps next to it (timed, not
//   deleted, no pit times, green throughout, lap > 1): up to three before the
//   stop, as staying out means going on at the worn tyres' pace; up to three
//   after it only when fewer than two came before.
// - A stop under SC or VSC ("4", "6", "7") costs each of its laps minus the
//   median of the other cars' clean laps begun within 15 s of it (the field
//   ran slowly too); at least three such laps each.
// Never throws; a session without usable stops gives the defaults.
PitLossEstimate estimate_pit_loss(const timing::Session& session);

struct PitRejoinPrediction {
    std::string code;
    int position = 1;                  // running position after the stop, 1 = leader
    std::optional<std::string> ahead;  // the car directly ahead then; absent in the lead
    double gap_to_ahead = 0;           // s behind `ahead`
    double loss = 0;                   // s the prediction assumed
    bool neutralised = false;          // the reduced SC/VSC loss was used
    float x = 0, y = 0;                // world units: where the car would be
};

// "Pit now: rejoins P7, 1.4 s behind KRE", or "Pit now: rejoins P1".
std::string pit_rejoin_text(const PitRejoinPrediction& prediction);

// Holds a reference to `frames`, which must outlive it; frames may only be
// appended.
class PitRejoinPredictor {
  public:
    PitRejoinPredictor(const FrameStore& frames, PitLossEstimate loss);
    // Frames held whole (tests, tools): the predictor reads a copy of them.
    PitRejoinPredictor(const std::vector<Frame>& frames, PitLossEstimate loss);

    const PitLossEstimate& loss() const { return loss_; }

    // Absent when `code` is not in the view or is out or finished, or the
    // view has no frame. Uses the neutralised loss while the view's track
    // status is SC, VSC or VSC ending.
    std::optional<PitRejoinPrediction> predict(const FrameView& view, std::string_view code) const;

  private:
    std::shared_ptr<const FrameStore> own_frames_;  // the copy whole frames give
    const FrameStore* frames_;
    PitLossEstimate loss_;
};

}  // namespace tarvella
