#pragma once
// The race window's state that its HUD panels read and write. TarvellaWindow
// derives from it; panel tests build one directly, without track or clock.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "f1_data/race_record.h"
#include "tyre_model/tyre_health.h"
#include "ui_components/leaderboard.h"
#include "ui_components/replay_window_base.h"

namespace tarvella {

class RaceWindowBase : public ReplayWindowBase {
  public:
    using ReplayWindowBase::ReplayWindowBase;

    std::vector<Frame> frames;
    std::map<std::string, Rgb> driver_colors;
    std::optional<int> total_laps;
    std::map<int, int> max_tyre_life;  // compound code -> laps
    bool has_weather = false;
    bool visible_hud = true;
    std::optional<double> weather_bottom;  // pixels; where the driver panel may begin

    std::optional<std::string> selected_driver;
    std::vector<std::string> selected_drivers;  // selection order
    // Written by the leaderboard's buttons; absent until first clicked.
    std::optional<bool> leaderboard_show_gaps;
    std::optional<bool> leaderboard_show_neighbor_gaps;

    // Absent when the tyre model could not be fitted.
    std::unique_ptr<TyreHealthProvider> degradation_integrator;
    std::unique_ptr<LeaderboardComponent> leaderboard_comp;

    // Frame shown at the current playback position; frames must not be empty.
    const Frame& current_frame() const;
    // min(int(frame_index), n_frames - 1), kept inside the frames that exist.
    int current_frame_number() const;
};

}  // namespace tarvella
