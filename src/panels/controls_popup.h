#pragma once
// Help popup listing the keyboard controls; opens from the legend or H and
// closes from H or any click outside it. Shared by both replay windows.
//
// While visible it takes every press offered to it: inside does nothing,
// outside closes it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay/commands.h"
#include "toolkit/canvas.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace tarvella {

class ControlsPopupComponent {
  public:
    using Line = std::pair<std::string, std::string>;  // key text, description

    explicit ControlsPopupComponent(double width = 430, double height = 260,
                                    double header_font_size = 18, double body_font_size = 16,
                                    std::optional<std::vector<Line>> lines = std::nullopt);

    // Height in pixels that fits `n_lines` lines under the header band.
    static double height_for(std::size_t n_lines, double header_font_size, double body_font_size);

    // Absent restores the default (race) lines.
    void set_lines(std::optional<std::vector<Line>> lines);
    void set_size(double width, double height);
    // Each size given is stored and applied at once; an absent one is kept.
    void set_font_sizes(std::optional<double> header_font_size,
                        std::optional<double> body_font_size);
    // Opens with the box's top-left corner at (left, top).
    void show_over(double left, double top);
    // Opens in the middle of the window (follows its size).
    void show_center();
    // Closes and forgets the centre.
    void hide();
    // What the legend's line and the H key do (command::ToggleHelp): opens the
    // popup at its standard place, bottom-left corner 20 px from the window's
    // left and bottom edges, or closes it when it is open there.
    void toggle_at_standard_place();

    void draw(const toolkit::Window& window, toolkit::Canvas& canvas);
    // Takes every press while visible: inside nothing happens, outside closes it.
    PressResult on_mouse_press(const toolkit::Window& window, double x, double y,
                               toolkit::MouseButton button, int modifiers);

    // The box in window pixels: around the stored centre, or the window's centre.
    toolkit::Rect box(const toolkit::Window& window) const;

    double width;
    double height;
    bool visible = false;
    std::optional<double> cx;
    std::optional<double> cy;
    double header_font_size;
    double body_font_size;
    std::optional<std::vector<Line>> lines;

    static std::vector<Line> _default_lines();

    void draw_box(const toolkit::Rect& frame, const std::vector<Line>& shown,
                  toolkit::Canvas& canvas);

    toolkit::Text _header_text;
    toolkit::Text _body_text;
};

}  // namespace tarvella
