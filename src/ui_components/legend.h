#pragma once
// The clickable help line near the bottom-left corner. A click on it opens
// the window's help popup at the standard place, or closes it when it is
// open there. The line answers clicks even while hidden.

#include <string>
#include <vector>

#include "toolkit/text.h"
#include "ui_components/base_component.h"

namespace tarvella {

class ReplayWindowBase;

class LegendComponent : public BaseComponent<ReplayWindowBase> {
  public:
    explicit LegendComponent(double x = 20, double y = 220, bool visible = true);

    void draw(ReplayWindowBase& window, toolkit::Canvas& canvas) override;
    bool on_mouse_press(ReplayWindowBase& window, double x, double y, toolkit::MouseButton button,
                        int modifiers) override;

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
