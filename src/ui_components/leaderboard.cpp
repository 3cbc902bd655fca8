#include "ui_components/leaderboard.h"

#include "ui_components/race_window_base.h"

namespace tarvella {

LeaderboardComponent::LeaderboardComponent(double x_, double width_, bool visible_)
    : visible(visible_), x(x_), width(width_) {}
void LeaderboardComponent::set_entries(std::vector<LeaderboardEntry> new_entries) {
    entries = std::move(new_entries);
}
void LeaderboardComponent::draw(RaceWindowBase&, toolkit::Canvas&) {}
bool LeaderboardComponent::on_mouse_press(RaceWindowBase&, double, double, toolkit::MouseButton, int) {
    return false;
}

}  // namespace tarvella
