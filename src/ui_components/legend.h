#pragma once
// The clickable help line near the bottom-left corner.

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
    double controls_text_offset = 180;
};

}  // namespace tarvella
