#include "ui_components/driver_info.h"

#include "ui_components/race_window_base.h"

namespace tarvella {

DriverInfoComponent::DriverInfoComponent(double left_, double width_, double min_top_)
    : left(left_), width(width_), min_top(min_top_) {}
void DriverInfoComponent::draw(RaceWindowBase&, toolkit::Canvas&) {}

}  // namespace tarvella
