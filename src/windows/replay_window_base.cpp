/*
 * Turns input into replay commands and sends each one through apply(). apply() offers the command
 * first to the ReplayState, then to the help popup or the derived window, and always ends with
 * on_state_changed(). Key presses map to a command plus the name of a controls-bar button to
 * flash. Update ticks advance the state's clock and flash any button it returns. A mouse release
 * or a focus loss ends every hold, so a held seek stops even when its key release is never seen.
 */
#include "windows/replay_window_base.h"

#include <type_traits>
#include <utility>

namespace tarvella {

// The popup is sized for the default help lines, using the same 16 and 13 that are passed to its
// constructor. The controls bar is centred at half the starting width.
ReplayWindowBase::ReplayWindowBase(int width, int height, std::string title, int n_frames,
                                   double playback_speed, bool visible_hud)
    : toolkit::Window(width, height, std::move(title)),
      race_controls_comp(
          std::make_unique<RaceControlsComponent>(width / 2.0, 100, 40, visible_hud)),
      legend_comp(std::make_unique<LegendComponent>(20, 220, visible_hud)),
      controls_popup_comp(std::make_unique<ControlsPopupComponent>(
          340,
          ControlsPopupComponent::height_for(ControlsPopupComponent::_default_lines().size(), 16,
                                             13),
          16, 13)),
      state_(n_frames, playback_speed) {
    // Lays the bar out for the starting width; on_resize repeats this for every later width.
    race_controls_comp->on_resize(width);
}

ReplayWindowBase::~ReplayWindowBase() = default;

void ReplayWindowBase::apply(const Command& command) {
    // A false return means the state did not take the command. Only then is ToggleHelp sent to the
    // popup, and anything else to the derived window.
    if (!state_.apply(command)) {
        if (std::holds_alternative<command::ToggleHelp>(command))
            controls_popup_comp->toggle_at_standard_place();
        else
            on_window_command(command);
    }
    // Runs whoever handled the command, so a derived window can re-derive its view after every
    // apply.
    on_state_changed();
}

bool ReplayWindowBase::offer(const PressResult& result) {
    if (result.command)
        apply(*result.command);
    // The command is applied even when the press is not consumed, so a panel can act and still let
    // the press fall through to the next one.
    return result.consumed;
}

bool ReplayWindowBase::handle_playback_key_press(toolkit::Key key) {
    using toolkit::Key;
    std::optional<Command> command;
    // Keys 1 to 4 fix their button here. For the other keys, button_lit_by derives it after the
    // command is applied, and a null result flashes nothing.
    const char* lit = nullptr;
    switch (key) {
        case Key::Space:
            command = command::TogglePause{};
            break;
        case Key::Right:
            command = command::StartHold{HoldDirection::Forward};
            break;
        case Key::Left:
            command = command::StartHold{HoldDirection::Rewind};
            break;
        case Key::Up:
            command = command::SpeedUp{};
            break;
        case Key::Down:
            command = command::SpeedDown{};
            break;
        case Key::Num1:
            command = command::SetSpeed{0.5};
            lit = "speed_decrease";
            break;
        case Key::Num2:
            command = command::SetSpeed{1.0};
            lit = "speed_decrease";
            break;
        case Key::Num3:
            command = command::SetSpeed{2.0};
            lit = "speed_increase";
            break;
        case Key::Num4:
            command = command::SetSpeed{4.0};
            lit = "speed_increase";
            break;
        case Key::H:
            // Over the bottom-left corner, 20 px in from the edges.
            if (controls_popup_comp->visible)
                controls_popup_comp->hide();
            else
                controls_popup_comp->show_over(20, 20 + controls_popup_comp->height);
            // H toggles the popup directly: no command is issued, so on_state_changed does not
            // run.
            return true;
        default:
            return false;
    }
    apply(*command);
    if (!lit)
        lit = button_lit_by(*command);
    if (lit)
        race_controls_comp->flash_button(lit);
    return true;
}

// Only Left and Right start holds. Each release ends the hold of the same direction that its press
// started.
void ReplayWindowBase::handle_playback_key_release(toolkit::Key key) {
    if (key == toolkit::Key::Right)
        apply(command::EndHold{HoldDirection::Forward});
    if (key == toolkit::Key::Left)
        apply(command::EndHold{HoldDirection::Rewind});
}

void ReplayWindowBase::on_update(double delta_time) {
    race_controls_comp->on_update(delta_time);
    // A non-null button name from the clock's advance is flashed the same way as a key's.
    if (const char* lit = state_.advance(delta_time))
        race_controls_comp->flash_button(lit);
}

void ReplayWindowBase::on_mouse_release(double /*x*/, double /*y*/, toolkit::MouseButton /*button*/,
                                        int /*modifiers*/) {
    // Every button release ends all holds, whatever button was released and wherever.
    apply(command::EndAllHolds{});
}

void ReplayWindowBase::on_focus_lost() {
    apply(command::EndAllHolds{});
}

// The base window's size is updated before the bar is laid out for the new width.
void ReplayWindowBase::on_resize(int width, int height) {
    toolkit::Window::on_resize(width, height);
    race_controls_comp->on_resize(width);
}

}  // namespace tarvella
