#include "ui_components/legend.h"

#include "ui_components/replay_window_base.h"

namespace tarvella {

LegendComponent::LegendComponent(double x_, double y_, bool visible_)
    : visible(visible_), x(x_), y(y_) {}
void LegendComponent::draw(ReplayWindowBase&, toolkit::Canvas&) {}
bool LegendComponent::on_mouse_press(ReplayWindowBase&, double, double, toolkit::MouseButton, int) {
    return false;
}

}  // namespace tarvella
