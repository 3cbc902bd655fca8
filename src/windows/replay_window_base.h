#pragma once
// What every replay window (race and qualifying) shares: it owns the
// ReplayState (clock, selection, view options) and the panels both windows
// show: the playback controls bar, the legend's help line and the help popup.
//
// How a window uses it:
// - Derive from ReplayWindowBase; pass the frame count and start speed.
// - Panels get const views (state(), playback()) and return commands;
//   hand every command to apply(). Nobody else writes the state; a window
//   that derives more from it (a view of the frame) does so in
//   on_state_changed(), which follows every command.
// - Route presses in the window's own order with offer(panel.on_mouse_press(..)),
//   which applies the command and says whether the press was consumed.
// - Call handle_playback_key_press/release for keys the window does not
//   handle itself (Space, arrows, Up/Down, 1-4, H).
// - The base already handles: update ticks (clock and button flashes), mouse
//   release and focus loss (both end every hold), resize (controls bar).
//   Derived windows that override these must call the base version.

#include <memory>
#include <string>

#include "panels/controls_popup.h"
#include "panels/legend.h"
#include "panels/race_controls.h"
#include "replay/commands.h"
#include "replay/replay_state.h"
#include "toolkit/window.h"

namespace tarvella {

class ReplayWindowBase : public toolkit::Window {
  public:
    ReplayWindowBase(int width, int height, std::string title, int n_frames = 0,
                     double playback_speed = 1.0, bool visible_hud = true);
    ~ReplayWindowBase() override;

    const ReplayState& state() const { return state_; }
    const PlaybackState& playback() const { return state_.playback(); }

    // Applies a command: replay commands to the state (lighting the controls
    // bar's button for a key-like command), command::ToggleHelp to the popup.
    void apply(const Command& command);
    // Applies a panel's press answer; true when the press was consumed.
    bool offer(const PressResult& result);

    // Space, Left/Right (hold), Up/Down, 1-4 and H. False for other keys.
    bool handle_playback_key_press(toolkit::Key key);
    void handle_playback_key_release(toolkit::Key key);

    void on_update(double delta_time) override;
    void on_mouse_release(double x, double y, toolkit::MouseButton button, int modifiers) override;
    void on_focus_lost() override;
    void on_resize(int width, int height) override;

    const RaceControlsComponent& race_controls() const { return *race_controls_comp; }
    const LegendComponent& legend() const { return *legend_comp; }
    const ControlsPopupComponent& help_popup() const { return *controls_popup_comp; }

  protected:
    // Window-only commands other than ToggleHelp; none today.
    virtual void on_window_command(const Command& /*command*/) {}
    // Called after every command apply() carried out.
    virtual void on_state_changed() {}

    std::unique_ptr<RaceControlsComponent> race_controls_comp;
    std::unique_ptr<LegendComponent> legend_comp;
    std::unique_ptr<ControlsPopupComponent> controls_popup_comp;

  private:
    ReplayState state_;
};

}  // namespace tarvella
