/*
 * Lays out, draws and hit-tests the replay's playback bar. on_resize derives the button spacing
 * and the speed-box offset from the window width, and draw places the buttons from those values,
 * recording each button's clickable rectangle as it paints it. on_mouse_motion and on_mouse_press
 * test the pointer against these recorded rectangles, so a press only lands after a draw. A speed
 * press starts a flash that on_update counts down and draw fades out as a ring.
 */
#include "panels/race_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace tarvella {

using toolkit::AnchorX;
using toolkit::AnchorY;
using toolkit::Color;
using toolkit::Font;
using toolkit::Rect;

namespace {

// At this width on_resize keeps the defaults: 1920 * 70 / 1920 = 70 pixels of button spacing and
// 200 of speed-box offset.
constexpr double kReferenceWidth = 1920;      // pixels at which the spacing values hold
constexpr double kHideSpeedTextBelow = 1000;  // window width, pixels
constexpr double kMinButtonGap = 12;          // pixels between neighbouring buttons

}  // namespace

// std::to_chars writes the shortest text that reads back as the same double, so 0.25 stays "0.25"
// while 2 becomes "2" and gets ".0"; texts with an exponent or the letter n (inf, nan) are left as
// they are.
std::string format_speed(double speed) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), speed);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

RaceControlsComponent::RaceControlsComponent(double cx, double cy, double size, bool visible_)
    : visible(visible_),
      center_x(cx),
      center_y(cy),
      button_size(size),
      _control_textures(
          toolkit::load_texture_folder(toolkit::find_data_folder("images/controls"))) {}

// --- Layout ---

void RaceControlsComponent::on_resize(double w) {
    // Example with button_size 40 at width 1280: the spacing is max(46.7, 52) = 52, the text
    // stays, the box half is 72 and the offset is max(133.3, 104) = 133.3.
    center_x = w / 2;
    // Scaled with the width, but buttons (and the speed box) never touch.
    button_spacing = std::max(w * 70 / kReferenceWidth, button_size + kMinButtonGap);
    _hide_speed_text = w < kHideSpeedTextBelow;
    // Uses the same box width factors as right_edge and draw's box_width; the three must change
    // together.
    const double box_half = button_size * (_hide_speed_text ? 2.4 : 3.6) / 2;
    speed_container_offset =
        std::max(w * 200 / kReferenceWidth, button_size / 2 + kMinButtonGap + box_half);
}

double RaceControlsComponent::left_edge() const {
    return center_x - button_spacing - button_size / 2;
}

double RaceControlsComponent::right_edge() const {
    // The speed box's right side: the forward button's centre, then the offset to the box centre,
    // then half the box.
    const double box_half = button_size * (_hide_speed_text ? 2.4 : 3.6) / 2;
    return center_x + button_spacing + speed_container_offset + box_half;
}

// --- Flash ---

void RaceControlsComponent::flash_button(const std::string& button_name) {
    _flash_button = button_name;
    // Restarts the countdown; a second flash replaces the first, so only one button flashes at a
    // time.
    _flash_timer = _flash_duration;
}

void RaceControlsComponent::on_update(double delta_time) {
    if (_flash_timer > 0) {
        // Clamped at zero so the equality test below ends the flash exactly once; 0.3 seconds
        // lasts about 18 ticks of 1/60 s.
        _flash_timer = std::max(0.0, _flash_timer - delta_time);
        if (_flash_timer == 0)
            _flash_button.reset();
    }
}

// --- Drawing ---

const toolkit::Texture* RaceControlsComponent::_texture(const std::string& key) const {
    const auto it = _control_textures.find(key);
    return it == _control_textures.end() ? nullptr : it->second.get();
}

// Maps a button name to its recorded rectangle; any other name gives null, so callers that
// dereference the result must pass one of the five names.
std::optional<Rect>* RaceControlsComponent::_rect_of(const std::string& button_name) {
    if (button_name == "rewind")
        return &rewind_rect;
    if (button_name == "play_pause")
        return &play_pause_rect;
    if (button_name == "forward")
        return &forward_rect;
    if (button_name == "speed_increase")
        return &speed_increase_rect;
    if (button_name == "speed_decrease")
        return &speed_decrease_rect;
    return nullptr;
}

Rect RaceControlsComponent::_button_rect(double x, double y) const {
    // Clickable area: the half size rounded down to whole pixels.
    const double half = std::floor(button_size / 2);
    return {x - half, y - half, x + half, y + half};
}

void RaceControlsComponent::_draw_rings(toolkit::Canvas& canvas, const std::string& button_name,
                                        double x, double y, double radius_offset,
                                        double ring_width) {
    const auto* rect = _rect_of(button_name);
    // The hover ring needs a recorded rectangle, so a button that was never drawn shows no hover.
    if (hover_button == button_name && rect && rect->has_value()) {
        canvas.outlined_circle({x, y}, button_size / 2 + radius_offset, toolkit::colors::WHITE,
                               ring_width);
    }
    if (_flash_button == button_name && _flash_timer > 0) {
        // The flash ring fades linearly: halfway through 0.3 s, 255 * 0.15 / 0.3 = 127.
        const int opacity = static_cast<int>(255 * _flash_timer / _flash_duration);
        canvas.outlined_circle({x, y}, button_size / 2 + radius_offset + 2,
                               toolkit::colors::DIM_GRAY.with_alpha(std::clamp(opacity, 0, 255)),
                               ring_width + 1);
    }
}

void RaceControlsComponent::_draw_button(toolkit::Canvas& canvas, const std::string& button_name,
                                         const std::string& image_key, double x, double y,
                                         double rotation) {
    _draw_rings(canvas, button_name, x, y, 2, 4);
    const toolkit::Texture* texture = _texture(image_key);
    if (!texture)
        return;  // no picture: not drawn and not pressable
    *_rect_of(button_name) = _button_rect(x, y);
    const double half = button_size / 2;
    canvas.texture(*texture, {x - half, y - half, x + half, y + half}, 1.0, rotation);
}

void RaceControlsComponent::draw(const PlaybackState& playback, toolkit::Canvas& canvas) {
    if (!visible)
        return;
    const double rewind_x = center_x - button_spacing;
    const double forward_x = center_x + button_spacing;
    const double y = center_y;

    _draw_button(canvas, "rewind", "rewind", rewind_x, y, 0);
    // At the last frame the restart picture replaces play/pause; the choice comes from the same
    // test that on_mouse_press uses to pick its command.
    _draw_button(canvas, "play_pause",
                 offers_restart(playback) ? "restart" : (playback.paused ? "play" : "pause"),
                 center_x, y, 0);
    _draw_button(canvas, "forward", "rewind", forward_x, y, 180);

    const toolkit::Texture* minus = _texture("speed-");
    const toolkit::Texture* plus = _texture("speed+");
    // Without both speed pictures, neither the box nor its two rectangles are drawn or recorded.
    if (!minus || !plus)
        return;

    const double box_x = forward_x + speed_container_offset;
    const double box_width = button_size * (_hide_speed_text ? 2.4 : 3.6);
    const double box_height = button_size * 1.2;
    canvas.filled_rect(
        {box_x - box_width / 2, y - box_height / 2, box_x + box_width / 2, y + box_height / 2},
        Color(40, 40, 40, 200));

    // Example: size 40 with the text shown gives a box width of 144 and an offset of 72 - 20 - 5 =
    // 47, leaving each speed button 5 pixels inside the box's edge.
    const double offset = box_width / 2 - button_size / 2 - 5;
    const double minus_x = box_x - offset;
    const double plus_x = box_x + offset;
    const double half = button_size / 2;
    speed_decrease_rect = _button_rect(minus_x, y);
    speed_increase_rect = _button_rect(plus_x, y);

    canvas.texture(*minus, {minus_x - half, y - half, minus_x + half, y + half});
    if (!_hide_speed_text) {
        canvas.text(format_speed(playback.playback_speed) + "x", {box_x, y - 5}, Font{11, true},
                    toolkit::colors::WHITE, AnchorX::Center, AnchorY::Baseline);
    }
    canvas.texture(*plus, {plus_x - half, y - half, plus_x + half, y + half});
    _draw_rings(canvas, "speed_increase", plus_x, y, 1, 2);
    _draw_rings(canvas, "speed_decrease", minus_x, y, 1, 2);
}

bool RaceControlsComponent::offers_restart(const PlaybackState& playback) {
    // The n_frames > 0 test keeps an empty replay, where n_frames - 1 is -1 and any index would
    // match, from offering a restart.
    return playback.n_frames > 0 && playback.frame_index >= playback.n_frames - 1 &&
           !playback.holding();
}

// --- Input ---

void RaceControlsComponent::on_mouse_motion(double x, double y) {
    // Cleared first so that leaving every button clears the hover; the first listed rectangle that
    // contains the point wins.
    hover_button.reset();
    for (const char* name :
         {"rewind", "play_pause", "forward", "speed_increase", "speed_decrease"}) {
        const auto* rect = _rect_of(name);
        if (rect->has_value() && (*rect)->contains(x, y)) {
            hover_button = name;
            break;
        }
    }
}

PressResult RaceControlsComponent::on_mouse_press(const PlaybackState& playback, double x, double y,
                                                  toolkit::MouseButton /*button*/,
                                                  int /*modifiers*/) {
    const auto hit = [x, y](const std::optional<Rect>& rect) {
        return rect.has_value() && rect->contains(x, y);
    };
    if (hit(rewind_rect))
        return PressResult::asks(command::StartHold{HoldDirection::Rewind});
    if (hit(play_pause_rect)) {
        if (offers_restart(playback))
            return PressResult::asks(command::Restart{true});
        return PressResult::asks(command::TogglePause{});
    }
    if (hit(forward_rect))
        return PressResult::asks(command::StartHold{HoldDirection::Forward});
    if (hit(speed_increase_rect)) {
        // When no faster speed follows, the press is still consumed but sends no command and
        // starts no flash.
        if (!next_faster_speed(playback.playback_speed))
            return PressResult::taken();
        flash_button("speed_increase");
        return PressResult::asks(command::SpeedUp{});
    }
    if (hit(speed_decrease_rect)) {
        // Likewise at the slow end: the press is consumed with no command and no flash.
        if (!next_slower_speed(playback.playback_speed))
            return PressResult::taken();
        flash_button("speed_decrease");
        return PressResult::asks(command::SpeedDown{});
    }
    // A press outside every recorded button is left for the window.
    return PressResult::ignored();
}

}  // namespace tarvella
