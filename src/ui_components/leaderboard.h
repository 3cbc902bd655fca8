#pragma once
// Running-order panel at the right edge of the race window: title, the two
// gap-mode buttons ("I" interval, "L" gap to leader), then one row per car
// with position, code, optional gap, a tyre icon that drains with wear, the
// tyre's age and a DRS dot. A click on a row selects that driver.
//
// The window hands over the frame's entries in progress order (set_entries)
// just before every draw; the driver panel reads `entries` back for its gaps.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "f1_data/race_record.h"
#include "toolkit/text.h"
#include "toolkit/texture.h"
#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

// Progress differences are world units (decimetres); a gap in seconds assumes
// a fixed 55.56 m/s (about 200 km/h), the same for the leaderboard and the
// driver panel.
inline constexpr double WORLD_UNITS_PER_METRE = 10.0;
inline constexpr double GAP_METRES_PER_SECOND = 55.56;

// Metres between two progress values (world units); an absent (NaN) progress counts as 0.
inline double gap_metres(double progress_a, double progress_b) {
    const double a = std::isnan(progress_a) ? 0.0 : progress_a;
    const double b = std::isnan(progress_b) ? 0.0 : progress_b;
    return std::abs(a - b) / WORLD_UNITS_PER_METRE;
}
inline double gap_seconds(double metres) {
    return metres / GAP_METRES_PER_SECOND;
}

struct LeaderboardEntry {
    std::string code;
    Rgb color;
    DriverEntry driver;   // the car's record in the current frame
    double progress = 0;  // world units along the race
};

// Interval to the car directly ahead in progress order.
struct NeighborGap {
    std::string code;  // the car ahead
    double metres = 0;
    double seconds = 0;
};
struct NeighborGaps {
    std::optional<NeighborGap> ahead;  // absent for the first entry
};

// Hit box of a drawn row.
struct LeaderboardRowRect {
    std::string code;
    toolkit::Rect rect;
};

class LeaderboardComponent : public BaseComponent<RaceWindowBase> {
  public:
    // Loads the tyre icons from images/tyres once.
    explicit LeaderboardComponent(double x, double width = 240, bool visible = true);

    // Stores the entries (progress order, greatest first) and recomputes the gaps.
    void set_entries(std::vector<LeaderboardEntry> entries);
    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;
    // True when a button or a row was hit. The button is not looked at.
    bool on_mouse_press(RaceWindowBase& window, double x, double y, toolkit::MouseButton button,
                        int modifiers) override;

    bool visible;
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double x;  // left edge, pixels
    double width;
    double row_height = 25;
    std::vector<LeaderboardEntry> entries;  // progress order

    std::vector<LeaderboardRowRect> rects;         // rows drawn last, display order
    std::vector<std::string> selected;             // replaced by the window's list on every draw
    bool show_gaps = false;                        // gap-to-leader mode
    bool show_neighbor_gaps = false;               // interval mode
    std::optional<toolkit::Rect> gap_toggle_rect;  // "L" button, set by the first draw
    std::optional<toolkit::Rect> neighbor_toggle_rect;  // "I" button
    std::map<std::string, double> computed_gaps;        // seconds to the leader
    std::map<std::string, NeighborGaps> computed_neighbor_gaps;

    // Icon key -> picture ("0.0" SOFT ... "4.0" WET, "-1.0" unknown).
    std::map<std::string, toolkit::TexturePtr> _tyre_textures;

    void _calculate_gaps();
    // Rows in the order they are drawn: progress order while every car is on
    // lap 1, then by lap and distance into the lap.
    std::vector<const LeaderboardEntry*> display_order() const;
    // Icon key for a frame's `tyre` value: "N.0" for a whole code N, absent otherwise.
    static std::optional<std::string> tyre_icon_key(double tyre);
    // Bright share of the tyre icon, 0..1: the adapter's health when the window
    // has one, else tyre age against the longest stint of the compound.
    double tyre_health_ratio(RaceWindowBase& window, const LeaderboardEntry& entry) const;

  private:
    toolkit::Text _gap_text;  // reused for every gap label
};

}  // namespace tarvella
