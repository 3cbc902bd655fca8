/*
 * Holds the help popup's size, font sizes, key lines and placement. show_over stores a centre
 * worked out from a top-left corner, show_center clears that centre, and hide clears the
 * visibility and the centre together.
 */
#include "ui_components/controls_popup.h"

namespace tarvella {

ControlsPopupComponent::ControlsPopupComponent(double width_, double height_,
                                               double header_font_size_, double body_font_size_,
                                               std::optional<std::vector<Line>> lines_)
    : width(width_),
      height(height_),
      header_font_size(header_font_size_),
      body_font_size(body_font_size_),
      lines(std::move(lines_)) {}

void ControlsPopupComponent::set_lines(std::optional<std::vector<Line>> new_lines) {
    lines = std::move(new_lines);
}
void ControlsPopupComponent::set_size(double w, double h) {
    width = w;
    height = h;
}
// An absent argument keeps the current size, so one font can be changed on its own.
void ControlsPopupComponent::set_font_sizes(std::optional<double> header, std::optional<double> body) {
    if (header) header_font_size = *header;
    if (body) body_font_size = *body;
}
// top is the upper edge and y grows upward. For example, left 20 and top 280 on a 430x260 popup
// give a centre of (235, 150).
void ControlsPopupComponent::show_over(double left, double top) {
    cx = left + width / 2;
    cy = top - height / 2;
    visible = true;
}
void ControlsPopupComponent::show_center() {
    cx.reset();
    cy.reset();
    visible = true;
}
void ControlsPopupComponent::hide() {
    visible = false;
    cx.reset();
    cy.reset();
}
void ControlsPopupComponent::draw(toolkit::Window&, toolkit::Canvas&) {}
bool ControlsPopupComponent::on_mouse_press(toolkit::Window&, double, double, toolkit::MouseButton,
                                            int) {
    return false;
}
std::vector<ControlsPopupComponent::Line> ControlsPopupComponent::_default_lines() { return {}; }

}  // namespace tarvella
