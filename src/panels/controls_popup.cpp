/*
 * Keeps the help popup's place, size, fonts and lines, and draws it as a black box with a grey
 * header band and two text columns. The show, hide and toggle methods only set visible and the
 * optional centre. box() turns that centre, or the window's centre when none is stored, into a
 * rectangle with y growing upward, and draw and on_mouse_press both work from it. height_for uses
 * the same band and spacing formulas as draw_box, so the height it returns fits the lines draw_box
 * lays out.
 */
#include "panels/controls_popup.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Rect;

namespace {

// Both columns are measured from the frame's left edge; draw also uses the description column to
// find how far the widest description reaches.
constexpr double kKeyColumn = 16;           // pixels from the box's left edge
constexpr double kDescriptionColumn = 100;  // pixels from the box's left edge
// draw_box places the first line this far below the band's centre, and height_for adds the same
// distance, so the two stay in step.
constexpr double kFirstLineBelowBand = 35;  // pixels below the header band's centre

}  // namespace

ControlsPopupComponent::ControlsPopupComponent(double width_, double height_,
                                               double header_font_size_, double body_font_size_,
                                               std::optional<std::vector<Line>> lines_)
    : width(width_),
      height(height_),
      header_font_size(header_font_size_),
      body_font_size(body_font_size_),
      lines(std::move(lines_)),
      _header_text("", 0, 0, toolkit::colors::BLACK, header_font_size_, false, AnchorX::Left,
                   AnchorY::Center),
      _body_text("", 0, 0, toolkit::colors::LIGHT_GRAY, body_font_size_, false, AnchorX::Left,
                 AnchorY::Center) {}

double ControlsPopupComponent::height_for(std::size_t n_lines, double header_font_size,
                                          double body_font_size) {
    // The int casts truncate: header 18 gives a band of max(28, 36) = 36 and body 16 a spacing of
    // max(18, 24) = 24. For 17 lines that is 18 + 35 + 24 * 16 + 31 = 468 pixels. Zero lines
    // counts as one, so the subtraction cannot wrap.
    const double band_height = std::max(28, static_cast<int>(header_font_size * 2));
    const double spacing = std::max(18, static_cast<int>(body_font_size + 8));
    const double bottom_margin = 31;  // below the last line's centre
    return band_height / 2 + kFirstLineBelowBand +
           spacing * static_cast<double>(std::max<std::size_t>(n_lines, 1) - 1) + bottom_margin;
}

void ControlsPopupComponent::set_lines(std::optional<std::vector<Line>> new_lines) {
    lines = std::move(new_lines);
}

void ControlsPopupComponent::set_size(double w, double h) {
    width = w;
    height = h;
}

void ControlsPopupComponent::set_font_sizes(std::optional<double> header,
                                            std::optional<double> body) {
    if (header) {
        header_font_size = *header;
        _header_text.font.size = *header;
    }
    if (body) {
        body_font_size = *body;
        _body_text.font.size = *body;
    }
}

void ControlsPopupComponent::show_over(double left, double top) {
    // y grows upward here: top is the box's upper edge, so the centre lies half a height below it.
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

std::vector<ControlsPopupComponent::Line> ControlsPopupComponent::_default_lines() {
    return {
        {"SPACE", "Pause/Resume"},
        {"\u2190 / \u2192", "Rewind/forward while held"},
        {"[ / ]", "Previous/next moment"},
        {"\u2191 / \u2193", "Speed +/-"},
        {"1-4", "Set speed: 0.5x / 1x / 2x / 4x"},
        {"R", "Restart"},
        {"D", "Toggle DRS Zones"},
        {"B", "Toggle Progress Bar"},
        {"L", "Toggle Driver Labels"},
        {"M", "Toggle Race Control"},
        {"G", "Toggle Pit-Rejoin Ghost"},
        {"I", "Toggle Session Banner"},
        {". / ,", "Broadcast delay +/- 1 s (Ctrl: 0.1 s)"},
        {"S", "Sync delay: leader on the line now"},
        {"T", "Toggle Timing Tower"},
        {"H", "Toggle Help Popup"},
        {"ESC", "Close Window"},
    };
}

Rect ControlsPopupComponent::box(const toolkit::Window& window) const {
    const double centre_x = cx.value_or(window.width() / 2.0);
    const double centre_y = cy.value_or(window.height() / 2.0);
    return {centre_x - width / 2, centre_y - height / 2, centre_x + width / 2,
            centre_y + height / 2};
}

void ControlsPopupComponent::toggle_at_standard_place() {
    const double standard_cx = 20 + width / 2;
    // This is the centre that show_over(20, 20 + height) stores, computed the same way so that the
    // equality holds after opening there. A moved or resized box fails the test, so the next
    // toggle reopens it at the standard place.
    const double standard_cy = 20 + height - height / 2;
    if (visible && cx == standard_cx && cy == standard_cy)
        hide();
    else
        show_over(20, 20 + height);
}

void ControlsPopupComponent::draw(const toolkit::Window& window, toolkit::Canvas& canvas) {
    if (!visible)
        return;
    const Rect frame = box(window);
    // Absent lines mean the default list, built anew on each draw.
    const std::vector<Line> shown = lines ? *lines : _default_lines();
    // The popup changes only with its place and lines: kept as a picture
    // that reaches past the frame's outline and the widest line.
    std::uint64_t key = 0xcbf29ce484222325ULL;
    // Each string's bytes are mixed into the key by xor and multiply, followed by one extra 0xff
    // byte, so ("ab", "c") and ("a", "bc") give different keys.
    const auto mix = [&key](std::string_view bytes) {
        for (const char c : bytes)
            key = (key ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        key = (key ^ 0xff) * 0x100000001b3ULL;
    };
    // The picture reaches past the frame's right edge wherever a description drawn from the
    // description column would run beyond it.
    double right = frame.right;
    for (const auto& [k, description] : shown) {
        mix(k);
        mix(description);
        right = std::max(right, frame.left + kDescriptionColumn +
                                    canvas.text_width(description, {body_font_size, false}));
    }
    const double numbers[] = {frame.left, frame.bottom,     frame.right,
                              frame.top,  header_font_size, body_font_size};
    // The frame's edges and both font sizes go in as raw bytes, so moving, resizing or changing a
    // font size produces a new key.
    mix({reinterpret_cast<const char*>(numbers), sizeof numbers});
    // Two pixels of margin on each side hold the 2-pixel outline.
    canvas.cached_picture(key, {frame.left - 2, frame.bottom - 2, right + 2, frame.top + 2},
                          [&](toolkit::Canvas& picture) { draw_box(frame, shown, picture); });
}

void ControlsPopupComponent::draw_box(const Rect& frame, const std::vector<Line>& shown,
                                      toolkit::Canvas& canvas) {
    canvas.filled_rect(frame, Color(0, 0, 0, 255));
    canvas.outlined_rect(frame, toolkit::colors::GRAY, 2);

    const double band_height = std::max(28, static_cast<int>(header_font_size * 2));
    const double band_centre = frame.top - band_height / 2;
    canvas.filled_rect({frame.left, frame.top - band_height, frame.right, frame.top},
                       toolkit::colors::GRAY);
    // The shared Text objects are reused, so every field is set again before each draw call.
    _header_text.text = "Controls";
    _header_text.x = frame.left + 12;
    _header_text.y = band_centre;
    _header_text.color = toolkit::colors::BLACK;
    _header_text.font = {header_font_size, true};
    _header_text.draw(canvas);

    // Lines that do not fit run past the box; nothing is clipped.
    const double spacing = std::max(18, static_cast<int>(body_font_size + 8));
    // Each following line sits one spacing lower; height_for leaves 31 pixels below the last
    // line's centre.
    double line_y = band_centre - kFirstLineBelowBand;
    for (const auto& [key, description] : shown) {
        _body_text.y = line_y;
        _body_text.text = key;
        _body_text.x = frame.left + kKeyColumn;
        _body_text.color = toolkit::colors::WHITE;
        _body_text.font = {body_font_size, true};
        _body_text.draw(canvas);
        // The key and the description share _body_text: the key is drawn bold white, then the
        // description regular light grey.
        _body_text.text = description;
        _body_text.x = frame.left + kDescriptionColumn;
        _body_text.color = toolkit::colors::LIGHT_GRAY;
        _body_text.font = {body_font_size, false};
        _body_text.draw(canvas);
        line_y -= spacing;
    }
}

PressResult ControlsPopupComponent::on_mouse_press(const toolkit::Window& window, double x,
                                                   double y, toolkit::MouseButton /*button*/,
                                                   int /*modifiers*/) {
    if (!visible)
        return PressResult::ignored();
    // A press outside closes the popup but is still returned as taken.
    if (!box(window).contains(x, y))
        hide();
    return PressResult::taken();
}

}  // namespace tarvella
