/*
 * Defines the race timeline's event extraction and its component methods. As written here, event
 * extraction yields no events, and the data setter, resize, draw and overlay hooks do nothing.
 * Motion is ignored, and a mouse press is never taken, so it passes on to the window.
 */
#include "ui_components/progress_bar.h"

#include "ui_components/race_window_base.h"

namespace tarvella {

std::vector<RaceEvent> extract_race_events(const std::vector<Frame>&,
                                           const std::vector<TrackStatusRecord>&, int) {
    // Returns an empty list whatever frames, track-status records or lap count are passed.
    return {};
}

RaceProgressBarComponent::RaceProgressBarComponent(double left, double right, double bottom_,
                                                   double height_, double marker)
    : left_margin(left), right_margin(right), bottom(bottom_), height(height_), marker_height(marker) {}
void RaceProgressBarComponent::set_race_data(int, std::optional<int>, std::vector<RaceEvent>) {}
void RaceProgressBarComponent::on_resize(RaceWindowBase&) {}
void RaceProgressBarComponent::draw(RaceWindowBase&, toolkit::Canvas&) {}
void RaceProgressBarComponent::draw_overlays(RaceWindowBase&, toolkit::Canvas&) {}
void RaceProgressBarComponent::on_mouse_motion(RaceWindowBase&, double, double, double, double) {}
bool RaceProgressBarComponent::on_mouse_press(RaceWindowBase&, double, double, toolkit::MouseButton,
                                              int) {
    return false;
}

}  // namespace tarvella
