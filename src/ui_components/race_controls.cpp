/*
 * Defines the playback controls bar. Here the constructor only stores the centre, button size and
 * visibility, and the update, flash, resize and draw hooks do nothing. Both mouse handlers return
 * false, so every event passes on.
 */
#include "ui_components/race_controls.h"

#include "ui_components/replay_window_base.h"

namespace tarvella {

RaceControlsComponent::RaceControlsComponent(double cx, double cy, double size, bool visible_)
    : visible(visible_), center_x(cx), center_y(cy), button_size(size) {}
void RaceControlsComponent::on_resize(ReplayWindowBase&) {}
void RaceControlsComponent::on_update(double) {}
void RaceControlsComponent::flash_button(const std::string&) {}
void RaceControlsComponent::draw(ReplayWindowBase&, toolkit::Canvas&) {}
bool RaceControlsComponent::on_mouse_motion(ReplayWindowBase&, double, double, double, double) {
    return false;
}
bool RaceControlsComponent::on_mouse_press(ReplayWindowBase&, double, double, toolkit::MouseButton,
                                           int) {
    return false;
}

}  // namespace tarvella
