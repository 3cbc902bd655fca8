#pragma once
// ReplayState: the one owner of what a replay window's user controls: the
// playback clock, the driver selection and the view options. The window owns
// one ReplayState; panels read it through const references and change it only
// by returning commands, which the window hands to apply(). No Qt, one thread.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/commands.h"
#include "replay/playback_clock.h"

namespace tarvella {

// Selected drivers in selection order; the last one is "the" selected driver.
class Selection {
  public:
    const std::vector<std::string>& drivers() const { return drivers_; }
    bool empty() const { return drivers_.empty(); }
    bool contains(std::string_view code) const;
    // The most recently selected driver, or absent.
    std::optional<std::string> last() const;

    // See command::ClickDriver.
    void click(const std::string& code, bool extend);
    void clear() { drivers_.clear(); }
    void set(std::vector<std::string> codes) { drivers_ = std::move(codes); }

  private:
    std::vector<std::string> drivers_;
};

struct ViewOptions {
    GapMode gap_mode = GapMode::None;
    bool show_drs_zones = true;
    bool show_driver_labels = false;
    bool show_pit_ghost = false;  // G: where the selected car would rejoin after a stop
    LeaderboardMode leaderboard_mode = LeaderboardMode::Standard;
};

// The broadcast delay holds the picture behind the playback clock: the clock
// runs over the record's frames plus the delay, and the frame on screen is
// the clock's frame less the delay (never before the first frame). So the
// picture starts `delay` seconds late, still reaches the last frame, and a
// longer delay moves the picture back at once. Seeks name frames of the
// picture; everything on screen reads the shown frame.
class ReplayState {
  public:
    ReplayState() = default;
    ReplayState(int n_frames, double playback_speed)
        : clock_(n_frames, playback_speed), n_record_frames_(std::max(0, n_frames)) {}

    const PlaybackClock& clock() const { return clock_; }
    const PlaybackState& playback() const { return clock_.state(); }
    // Seconds, 0 to replay::kMaxBroadcastDelay in tenths.
    double broadcast_delay() const { return broadcast_delay_; }
    // The record's frame on screen: the clock's frame less the delay, in
    // [0, record frames - 1].
    int shown_frame_number() const;
    // The playback as the picture sees it: the shown position over the
    // record's frames (what moment jumps and the progress bar measure from).
    PlaybackState shown_playback() const;
    // The record now has `n_frames` frames (a record growing at its end);
    // the clock keeps its position.
    void set_frame_count(int n_frames);
    const Selection& selection() const { return selection_; }
    const ViewOptions& view() const { return view_; }

    // Applies a replay command. Returns false for a window-only command
    // (command::ToggleHelp), which the window handles itself.
    bool apply(const Command& command);
    // One update tick of dt seconds (PlaybackClock::advance): returns the
    // controls-bar button a hold keeps lit, or nullptr.
    const char* advance(double dt) { return clock_.advance(dt); }

  private:
    int delay_frames() const;
    void set_broadcast_delay(double seconds);

    PlaybackClock clock_;
    int n_record_frames_ = 0;
    double broadcast_delay_ = 0;
    Selection selection_;
    ViewOptions view_;
};

// The controls-bar button that lights up for a command ("play_pause",
// "rewind", "forward", "speed_increase", "speed_decrease"), or nullptr.
const char* button_lit_by(const Command& command);

}  // namespace tarvella
