/*
 * Draws the first entry of lines as one text at (x, baseline()) and treats a press inside its box
 * as a toggle for the window's controls popup. The toggle works only at the popup's standard place
 * at the bottom-left.
 */
#include "ui_components/legend.h"

#include "ui_components/replay_window_base.h"

namespace tarvella {

namespace {

// Width assumed for the help line until it has been drawn and measured, pixels.
constexpr double kUnmeasuredWidth = 120;

}  // namespace

LegendComponent::LegendComponent(double x_, double y_, bool visible_)
    : visible(visible_),
      x(x_),
      y(y_),
      _text("", x_, y_, toolkit::colors::CYAN, 14, false, toolkit::AnchorX::Left,
            toolkit::AnchorY::Baseline) {}

void LegendComponent::draw(ReplayWindowBase& /*window*/, toolkit::Canvas& canvas) {
    if (!visible)
        return;
    _text.text = lines.empty() ? std::string() : lines.front();
    _text.x = x;
    _text.y = baseline();
    _text.draw(canvas);
}

// The box spans baseline()-18 to baseline()+8 and reaches 8 px past the text's end. Until the text
// has been measured, a width of 120 px is assumed.
toolkit::Rect LegendComponent::hit_box() const {
    const double measured = _text.content_width();
    const double width = measured == 0 ? kUnmeasuredWidth : measured;
    return {x, baseline() - 18, x + width + 8, baseline() + 8};
}

bool LegendComponent::on_mouse_press(ReplayWindowBase& window, double px, double py,
                                     toolkit::MouseButton /*button*/, int /*modifiers*/) {
    if (!hit_box().contains(px, py))
        return false;
    if (auto* popup = window.controls_popup_comp.get()) {
        // Standard place: bottom-left corner at (20, 20).
        const double standard_cx = 20 + popup->width / 2;
        const double standard_cy = 20 + popup->height - popup->height / 2;
        // show_over(20, 20 + height) yields exactly this centre. For example, a 430x260 popup gets
        // (235, 150), so a second press hides it. A popup placed anywhere else, or centred with cx
        // absent, is moved to the standard place instead of hidden.
        if (popup->visible && popup->cx == standard_cx && popup->cy == standard_cy) {
            popup->hide();
        } else {
            popup->show_over(20, 20 + popup->height);
        }
    }
    // A press inside the box is consumed even when the window has no popup.
    return true;
}

}  // namespace tarvella
