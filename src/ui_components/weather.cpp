/*
 * Defines the weather panel; here the wind-direction formatter returns "N/A" for every input, and
 * set_info and draw do nothing.
 */
#include "ui_components/weather.h"

#include "ui_components/race_window_base.h"

namespace tarvella {

std::string _format_wind_direction(std::optional<double>) { return "N/A"; }

WeatherComponent::WeatherComponent(double left_, double top_offset_, bool visible_)
    : visible(visible_), left(left_), top_offset(top_offset_) {}
void WeatherComponent::set_info(std::optional<WeatherSnapshot>) {}
void WeatherComponent::draw(RaceWindowBase&, toolkit::Canvas&) {}

}  // namespace tarvella
