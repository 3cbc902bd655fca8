/*
 * Draws the first entry of lines as the help line at y - controls_text_offset and answers clicks
 * inside a box around it with command::ToggleHelp. The box's width comes from the text as last
 * drawn.
 */
#include "panels/legend.h"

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

void LegendComponent::draw(toolkit::Canvas& canvas) {
    if (!visible)
        return;
    // With no lines, an empty string is drawn.
    _text.text = lines.empty() ? std::string() : lines.front();
    _text.x = x;
    _text.y = baseline();
    _text.draw(canvas);
}

toolkit::Rect LegendComponent::hit_box() const {
    const double measured = _text.content_width();
    // Before the first draw, the measured width is 0. With the defaults (baseline 40, x 20) the
    // box is then (20, 22, 148, 48): 18 pixels above the baseline, 8 below and 8 past the text.
    const double width = measured == 0 ? kUnmeasuredWidth : measured;
    return {x, baseline() - 18, x + width + 8, baseline() + 8};
}

PressResult LegendComponent::on_mouse_press(double px, double py, toolkit::MouseButton /*button*/,
                                            int /*modifiers*/) {
    if (!hit_box().contains(px, py))
        return PressResult::ignored();
    return PressResult::asks(command::ToggleHelp{});
}

}  // namespace tarvella
