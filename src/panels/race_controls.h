#pragma once
// Playback controls bar: rewind, play/pause, forward and the speed box.
// Shared by both replay windows. It reads the playback state it is given and
// answers presses with commands (hold, pause, speed); the window applies them
// to its ReplayState, so a hold started here ends through the clock like a
// key's. What a window gives it: its width on resize, the playback state at
// draw and press, pointer positions for hover, and update ticks for flashes.
//
// Buttons answer presses at the rectangles recorded when they were last
// drawn, whatever `visible` says: a bar never drawn consumes nothing.

#include <map>
#include <optional>
#include <string>

#include "replay/commands.h"
#include "replay/playback_clock.h"
#include "toolkit/canvas.h"
#include "toolkit/texture.h"
#include "toolkit/window.h"

namespace tarvella {

// The speed as a decimal with at least one digit after the point ("1.0", "0.25").
std::string format_speed(double speed);

class RaceControlsComponent {
  public:
    // Loads the control pictures from images/controls.
    explicit RaceControlsComponent(double center_x = 100, double center_y = 60,
                                   double button_size = 40, bool visible = true);

    // Re-places the bar for the window's width (spacing scales from 1920 px,
    // never so tight that the buttons touch).
    void on_resize(double window_width);
    // Advances the flash timer by the elapsed seconds.
    void on_update(double delta_time);
    void flash_button(const std::string& button_name);
    void draw(const PlaybackState& playback, toolkit::Canvas& canvas);
    // Hover tracking; never consumes.
    void on_mouse_motion(double x, double y);
    // rewind / forward: command::StartHold (the window's mouse release ends
    // it); play/pause: command::TogglePause, or at the last frame
    // command::Restart that plays on; + / -: command::SpeedUp/SpeedDown.
    PressResult on_mouse_press(const PlaybackState& playback, double x, double y,
                               toolkit::MouseButton button, int modifiers);
    // At the last frame (and not seeking) the play button shows a circular
    // arrow and starts the replay again.
    static bool offers_restart(const PlaybackState& playback);
    // Left edge of the leftmost and right edge of the rightmost part, pixels.
    double left_edge() const;
    double right_edge() const;

    bool visible;
    bool toggle_visibility() { return visible = !visible; }
    void set_visible() { visible = true; }

    double center_x;
    double center_y;
    double button_size;
    double button_spacing = 70;           // pixels, centre button to rewind/forward
    double speed_container_offset = 200;  // pixels, forward button to speed box centre
    bool _hide_speed_text = false;

    // Keyed "play", "pause", "rewind", "restart", "speed+", "speed-"; forward
    // is rewind turned 180°.
    std::map<std::string, toolkit::TexturePtr> _control_textures;

    std::optional<toolkit::Rect> rewind_rect;
    std::optional<toolkit::Rect> play_pause_rect;
    std::optional<toolkit::Rect> forward_rect;
    std::optional<toolkit::Rect> speed_increase_rect;
    std::optional<toolkit::Rect> speed_decrease_rect;

    std::optional<std::string> hover_button;
    std::optional<std::string> _flash_button;
    double _flash_timer = 0.0;     // seconds left
    double _flash_duration = 0.3;  // seconds

  private:
    const toolkit::Texture* _texture(const std::string& key) const;
    std::optional<toolkit::Rect>* _rect_of(const std::string& button_name);
    toolkit::Rect _button_rect(double x, double y) const;
    void _draw_rings(toolkit::Canvas& canvas, const std::string& button_name, double x, double y,
                     double radius_offset, double ring_width);
    void _draw_button(toolkit::Canvas& canvas, const std::string& button_name,
                      const std::string& image_key, double x, double y, double rotation);
};

}  // namespace tarvella
