#pragma once
// The race window as its HUD panels see it: a replay window (ReplayState,
// controls bar, legend, help popup) that also owns the race data, the
// FrameView of the frame on screen and the tyre-health adapter. Panels get a
// const reference and return commands. TarvellaWindow derives from it; panel
// tests build one directly, without track geometry.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "f1_data/race_record.h"
#include "replay/frame_view.h"
#include "tyre_model/tyre_health.h"
#include "ui_components/replay_window_base.h"

namespace tarvella {

class RaceWindowBase : public ReplayWindowBase {
  public:
    RaceWindowBase(int width, int height, std::string title, RaceReplayData data,
                   double playback_speed = 1.0, bool visible_hud = true);
    ~RaceWindowBase() override;

    const RaceReplayData& data() const { return data_; }
    // The view of the frame on screen; rebuilt once per update tick and
    // whenever the frame on screen changed since (see refresh_view).
    const FrameView& view() const { return view_; }
    // Rebuilds the view when the playback moved to another frame, or always
    // when `force` (the tyre model was reset).
    void refresh_view(bool force = false);

    // Frame shown at the current playback position; frames must not be empty.
    const Frame& current_frame() const;
    int current_frame_number() const { return playback().frame_number(); }

    // Absent when the tyre model could not be fitted.
    std::unique_ptr<TyreHealthProvider> degradation_integrator;
    bool visible_hud = true;

    void on_update(double delta_time) override;

  protected:
    RaceReplayData data_;
    FrameViewBuilder builder_;
    FrameView view_;
    bool view_built_ = false;
};

}  // namespace tarvella
