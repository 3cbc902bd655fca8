#pragma once
// Weather panel (top left) showing the frame's weather snapshot.

#include <optional>
#include <string>

#include "f1_data/race_record.h"
#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

// Compass point ("N", "NNE", ... "NNW") for degrees; "N/A" when absent.
std::string _format_wind_direction(std::optional<double> degrees);

class WeatherComponent : public BaseComponent<RaceWindowBase> {
public:
    explicit WeatherComponent(double left = 20, double top_offset = 170, bool visible = true);

    void set_info(std::optional<WeatherSnapshot> info);
    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;

    bool visible;
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double left;
    double top_offset;
};

}  // namespace tarvella
