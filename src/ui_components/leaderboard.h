#pragma once
// Running-order panel at the right edge of the race window.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "f1_data/race_record.h"
#include "ui_components/base_component.h"

namespace tarvella {

class RaceWindowBase;

struct LeaderboardEntry {
    std::string code;
    Rgb color;
    DriverEntry driver;  // the car's record in the current frame
    double progress = 0; // world units along the race
};

class LeaderboardComponent : public BaseComponent<RaceWindowBase> {
public:
    explicit LeaderboardComponent(double x, double width = 240, bool visible = true);

    void set_entries(std::vector<LeaderboardEntry> entries);
    void draw(RaceWindowBase& window, toolkit::Canvas& canvas) override;
    bool on_mouse_press(RaceWindowBase& window, double x, double y, toolkit::MouseButton button,
                        int modifiers) override;

    bool visible;
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double x;
    double width;
    double row_height = 25;
    std::vector<LeaderboardEntry> entries;  // progress order
};

}  // namespace tarvella
