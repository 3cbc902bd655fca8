#pragma once
// Weather panel (top left) showing the frame's weather snapshot: track and air
// temperature, humidity, wind with its compass point, and rain, each line with
// an optional icon from images/weather ("thermometer", "drop", "wind", "rain").

#include <array>
#include <map>
#include <optional>
#include <string>

#include "panels/base_component.h"
#include "records/race_record.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"

namespace tarvella {

struct RacePanelView;

// Compass point ("N", "NNE", ... "NNW") for degrees; "N/A" when absent. Each
// point covers 22.5 degrees centred on its direction; a value exactly halfway
// goes to the next point clockwise.
std::string _format_wind_direction(std::optional<double> degrees);

// "N/A" when absent, else the value with `decimals` decimals followed by `unit`.
std::string format_weather_value(std::optional<double> value, int decimals,
                                 const std::string& unit);

// The timing data gives wind speed in m/s; the panel shows km/h.
std::optional<double> wind_km_h(std::optional<double> metres_per_second);

class WeatherComponent : public BaseComponent<RacePanelView> {
  public:
    // Loads the icons from images/weather once.
    explicit WeatherComponent(double left = 20, double top_offset = 170, bool visible = true);

    void set_info(std::optional<WeatherSnapshot> info);
    // Draws while visible and there is a snapshot (or the session has weather
    // at all).
    void draw(const RacePanelView& window, toolkit::Canvas& canvas) const override;

    bool visible() const { return visible_; }
    bool toggle_visibility() { return visible_ = !visible_; }
    void set_visible(bool visible = true) { visible_ = visible; }

    // Moves the panel's left edge to the layout's (pixels).
    void place(const toolkit::Rect& area) { left = area.left; }
    double panel_left() const { return left; }
    // The panel's top below the window's top, pixels.
    double panel_top_offset() const { return top_offset; }
    const std::optional<WeatherSnapshot>& snapshot() const { return info; }
    // Replaces the icons (tests hand in their own pictures).
    void set_icon_textures(std::map<std::string, toolkit::TexturePtr> textures) {
        _weather_icon_textures = std::move(textures);
    }

    static constexpr double PANEL_HEIGHT = 130;  // pixels

    struct Line {
        std::string text;      // "Track: 35.2°C"
        std::string icon_key;  // picture beside the line
    };
    // The five lines for a snapshot (all values "N/A" for an absent one).
    static std::array<Line, 5> lines_for(const std::optional<WeatherSnapshot>& info);

  private:
    bool visible_;
    double left;        // pixels
    double top_offset;  // panel top below the window's top, pixels
    std::optional<WeatherSnapshot> info;
    std::map<std::string, toolkit::TexturePtr> _weather_icon_textures;
    mutable toolkit::Text _text;  // scratch, reused for the title and every line
};

}  // namespace tarvella
