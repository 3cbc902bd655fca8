/*
 * Builds the race window's base layer. It hands the frame count to the replay base, stores the
 * race data, and rebuilds the frame view after each update tick only when the frame on screen
 * changed.
 */
#include "ui_components/race_window_base.h"

#include <utility>

namespace tarvella {

RaceWindowBase::RaceWindowBase(int width, int height, std::string title, RaceReplayData data,
                               double playback_speed, bool visible_hud_)
    : ReplayWindowBase(width, height, std::move(title), static_cast<int>(data.frames.size()),
                       playback_speed, visible_hud_),
      visible_hud(visible_hud_),
      data_(std::move(data)),
      builder_(data_) {}

RaceWindowBase::~RaceWindowBase() = default;

void RaceWindowBase::refresh_view(bool force) {
    if (!force && view_built_ && view_.frame_number == current_frame_number())
        return;
    builder_.build(current_frame_number(), degradation_integrator.get(), view_);
    view_built_ = true;
}

const Frame& RaceWindowBase::current_frame() const {
    return data_.frames.at(static_cast<std::size_t>(current_frame_number()));
}

void RaceWindowBase::on_update(double delta_time) {
    ReplayWindowBase::on_update(delta_time);
    refresh_view();
}

}  // namespace tarvella
