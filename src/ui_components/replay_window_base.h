#pragma once
// State every replay window (race and qualifying) shares with the panels that
// serve both: the playback clock fields, hold-to-seek and the help popup.

#include <memory>

#include "toolkit/window.h"
#include "ui_components/controls_popup.h"

namespace tarvella {

class ReplayWindowBase : public toolkit::Window {
public:
    using toolkit::Window::Window;

    double frame_index = 0.0;  // fractional playback position, frames
    int n_frames = 0;
    bool paused = false;
    double playback_speed = 1.0;
    bool is_rewinding = false;
    bool is_forwarding = false;
    bool was_paused_before_hold = false;

    std::unique_ptr<ControlsPopupComponent> controls_popup_comp;
};

}  // namespace tarvella
