#pragma once
// One telemetry box per selected driver, stacked under the weather panel.

#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

class DriverInfoComponent : public BaseComponent<RaceWindowBase> {
public:
    explicit DriverInfoComponent(double left = 20, double width = 220, double min_top = 220);

    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;

    double left;
    double width;
    double min_top;
};

}  // namespace tarvella
