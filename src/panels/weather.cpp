/*
 * Builds and draws the weather panel's five text lines, each with an optional icon beside it.
 * set_info stores the frame's snapshot, and draw turns it into lines through lines_for. lines_for
 * formats each value with format_weather_value, where an absent or NaN value gives "N/A", converts
 * the wind speed from m/s to km/h and names the wind direction as a compass point. The panel is
 * drawn downward from a top worked out from the window height, and one scratch text object is
 * reused for the title and every line. Nothing is drawn while the panel is hidden, or when the
 * snapshot is absent or empty and the window reports no weather.
 */
#include "panels/weather.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "panels/race_panel_view.h"

namespace tarvella {

namespace {

using toolkit::AnchorX;
using toolkit::AnchorY;
namespace colors = toolkit::colors;

constexpr double ICON_SIZE = 16;  // pixels

// A snapshot counts as empty only when every optional value is absent and the rain state is an
// empty string.
bool is_empty(const WeatherSnapshot& s) {
    return !s.track_temp && !s.air_temp && !s.humidity && !s.wind_speed && !s.wind_direction &&
           s.rain_state.empty();
}

std::optional<double> as_double(const std::optional<float>& v) {
    if (!v)
        return std::nullopt;
    return static_cast<double>(*v);
}

}  // namespace

std::string _format_wind_direction(std::optional<double> degrees) {
    static const char* const POINTS[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                           "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    // A NaN or infinite angle gives "N/A", the same as an absent one, because fmod and the int
    // cast would give no meaningful sector.
    if (!degrees || !std::isfinite(*degrees))
        return "N/A";
    // fmod keeps the sign of its input, so negative angles are shifted into [0, 360): -30 becomes
    // 330.
    double d = std::fmod(*degrees, 360.0);
    if (d < 0)
        d += 360.0;
    // Adding 0.5 rounds to the nearest 22.5-degree sector, and % 16 wraps the top back to "N": 350
    // gives 15.56 + 0.5 = 16.06, so index 0 ("N"); 11.25 gives exactly 1, so "NNE".
    const int index = static_cast<int>(d / 22.5 + 0.5) % 16;
    return POINTS[index];
}

std::string format_weather_value(std::optional<double> value, int decimals,
                                 const std::string& unit) {
    if (!value || std::isnan(*value))
        return "N/A";
    char buf[64];
    // The precision comes from decimals: 35.24 with 1 decimal prints "35.2".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *value);
    return buf + unit;
}

std::optional<double> wind_km_h(std::optional<double> metres_per_second) {
    if (!metres_per_second)
        return std::nullopt;
    // 1 m/s is 3.6 km/h, so 5 m/s is shown as "18.0 km/h".
    return *metres_per_second * 3.6;
}

WeatherComponent::WeatherComponent(double left_, double top_offset_, bool shown)
    : visible_(shown),
      left(left_),
      top_offset(top_offset_),
      _weather_icon_textures(
          toolkit::load_texture_folder(toolkit::find_data_folder("images/weather"))),
      _text("", 0, 0, colors::LIGHT_GRAY, 14, false, AnchorX::Left, AnchorY::Top) {}

void WeatherComponent::set_info(std::optional<WeatherSnapshot> new_info) {
    info = std::move(new_info);
}

std::array<WeatherComponent::Line, 5> WeatherComponent::lines_for(
    const std::optional<WeatherSnapshot>& info) {
    // An absent snapshot is replaced by one with every value absent, so all five lines still
    // appear and read "N/A".
    const WeatherSnapshot none{{}, {}, {}, {}, {}, ""};
    const WeatherSnapshot& s = info ? *info : none;
    return {{
        {"Track: " + format_weather_value(as_double(s.track_temp), 1, "°C"), "thermometer"},
        {"Air: " + format_weather_value(as_double(s.air_temp), 1, "°C"), "thermometer"},
        {"Humidity: " + format_weather_value(as_double(s.humidity), 0, "%"), "drop"},
        {"Wind: " + format_weather_value(wind_km_h(as_double(s.wind_speed)), 1, " km/h") + " " +
             _format_wind_direction(as_double(s.wind_direction)),
         "wind"},
        {"Rain: " + (s.rain_state.empty() ? std::string("N/A") : s.rain_state), "rain"},
    }};
}

void WeatherComponent::draw(const RacePanelView& window, toolkit::Canvas& canvas) const {
    if (!visible_)
        return;
    const double panel_top = window.height() - top_offset;
    // Without a usable snapshot the panel is still drawn, with "N/A" lines, when the window says
    // the session has weather.
    const bool has_info = info && !is_empty(*info);
    if (!has_info && !window.has_weather)
        return;

    _text.text = "Weather";
    _text.x = left + 12;
    _text.y = panel_top - 10;
    _text.color = colors::WHITE;
    _text.font = {18, true};
    _text.draw(canvas);

    // The title changed the colour and font of the shared _text, so both are reset before the
    // value lines are drawn.
    _text.color = colors::LIGHT_GRAY;
    _text.font = {14, false};
    _text.x = left + 38;
    const auto lines = lines_for(info);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The first line sits 36 px below the panel top, and each further line is 22 px lower.
        const double y = panel_top - 36 - 22 * static_cast<double>(k);
        _text.text = lines[k].text;
        _text.y = y;
        _text.draw(canvas);
        const auto icon = _weather_icon_textures.find(lines[k].icon_key);
        // A missing key and a null texture are both skipped; the line's text has already been
        // drawn either way.
        if (icon != _weather_icon_textures.end() && icon->second) {
            // The 16 px icon square is centred 24 px right of the panel's left edge and 15 px
            // below the line's y.
            const double cx = left + 24;
            const double cy = y - 15;
            canvas.texture(*icon->second, toolkit::Rect{cx - ICON_SIZE / 2, cy - ICON_SIZE / 2,
                                                        cx + ICON_SIZE / 2, cy + ICON_SIZE / 2});
        }
    }
}

}  // namespace tarvella
