#pragma once
// The clickable help line near the bottom-left corner. A click on it asks for
// command::ToggleHelp (the window opens or closes its help popup at the
// standard place). The line answers clicks even while hidden.

#include <string>
#include <vector>

#include "replay/commands.h"
#include "toolkit/canvas.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace tarvella {

class LegendComponent {
  public:
    explicit LegendComponent(double x = 20, double y = 220, bool visible = true);

    void draw(toolkit::Canvas& canvas);
    PressResult on_mouse_press(double x, double y, toolkit::MouseButton button, int modifiers);

    bool visible;
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double x;
    double y;
    std::vector<std::string> lines{"Help (Click or 'H')"};
    double controls_text_offset = 180;  // pixels from y down to the help line's baseline

    // Baseline of the help line, pixels.
    double baseline() const { return y - controls_text_offset; }
    // Clickable area of the help line (edges included).
    toolkit::Rect hit_box() const;

    toolkit::Text _text;
};

}  // namespace tarvella
