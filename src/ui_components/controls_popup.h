#pragma once
// Help popup listing the keyboard controls; opens from the legend or H and
// closes from H or any click outside it. Shared by both replay windows.

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    void set_lines(std::optional<std::vector<Line>> lines);
    void set_size(double width, double height);
    void set_font_sizes(std::optional<double> header_font_size, std::optional<double> body_font_size);
    void show_over(double left, double top);
    void show_center();
    void hide();

    void on_resize(toolkit::Window& /*window*/) {}
    void draw(toolkit::Window& window, toolkit::Canvas& canvas);
    bool on_mouse_press(toolkit::Window& window, double x, double y, toolkit::MouseButton button,
                        int modifiers);

    double width;
    double height;
    bool visible = false;
    std::optional<double> cx;
    std::optional<double> cy;
    double header_font_size;
    double body_font_size;
    std::optional<std::vector<Line>> lines;

    static std::vector<Line> _default_lines();
};

}  // namespace tarvella
