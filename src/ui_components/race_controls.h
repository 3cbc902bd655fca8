/*
 * Declares the playback controls bar, together with the fixed ladder of playback speeds it steps
 * through, from 0.1x up to 256x.
 */
#pragma once
// Playback controls bar: rewind, play/pause, forward and the speed box.
// Shared by both replay windows; reads and writes only the playback fields.

#include <map>
#include <optional>
#include <string>

#include "toolkit/texture.h"
#include "ui_components/base_component.h"

namespace tarvella {

class ReplayWindowBase;

// Twelve speeds in ascending order; from 1.0 upward each entry doubles the one before it.
inline constexpr double PLAYBACK_SPEEDS[] = {0.1, 0.2, 0.5, 1.0, 2.0, 4.0,
                                             8.0, 16.0, 32.0, 64.0, 128.0, 256.0};

class RaceControlsComponent : public BaseComponent<ReplayWindowBase> {
public:
    explicit RaceControlsComponent(double center_x = 100, double center_y = 60,
                                   double button_size = 40, bool visible = true);

    void on_resize(ReplayWindowBase& window) override;
    void on_update(double delta_time);
    void flash_button(const std::string& button_name);
    void draw(ReplayWindowBase& window, toolkit::Canvas& canvas) override;
    // Returns a bool like on_mouse_press, telling the caller whether the motion was taken.
    bool on_mouse_motion(ReplayWindowBase& window, double x, double y, double dx, double dy);
    bool on_mouse_press(ReplayWindowBase& window, double x, double y, toolkit::MouseButton button,
                        int modifiers) override;

    bool visible;
    // Flips visibility and returns the new value.
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double center_x;
    double center_y;
    double button_size;
};

}  // namespace tarvella
