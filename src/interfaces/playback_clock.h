#pragma once
// The replay's frame clock and hold-to-seek, driven tick by tick. Works on the
// playback fields of a replay window (frame_index, paused, playback_speed and
// the hold fields), which the controls bar and the progress bar also write.

#include "ui_components/replay_window_base.h"

namespace tarvella {

class PlaybackClock {
  public:
    enum class Direction { Rewind, Forward };

    // `state` must outlive the clock (the window owns both).
    explicit PlaybackClock(ReplayWindowBase& state) : s_(state) {}

    // A hold moves at three times the playback speed, never below 3x real time.
    static double seek_speed(double playback_speed);
    // The speed itself when it is one of PLAYBACK_SPEEDS, else 1.0.
    static double valid_speed(double playback_speed);

    // One update tick of dt seconds. Returns the controls-bar button a hold
    // keeps lit ("rewind" or "forward"), or nullptr. Rewinding wins over
    // forwarding; normal playback stops at the last frame without pausing.
    const char* advance(double dt);

    void toggle_pause() { s_.paused = !s_.paused; }
    // Starts a hold: saves the pause state (unless a hold is already running,
    // so a second hold cannot save the hold's own pause), pauses playback.
    void start_hold(Direction direction);
    // Key release of one arrow: ends that hold; the saved pause state comes
    // back once no hold is left.
    void end_hold(Direction direction);
    // Any mouse release: ends every hold.
    void end_all_holds();

    // Next listed speed up/down; stays put at the ends of the list.
    void speed_up();
    void speed_down();
    void set_speed(double speed) { s_.playback_speed = speed; }
    // Back to frame 0 at speed 1.0; the pause state is kept.
    void restart();

  private:
    ReplayWindowBase& s_;
};

}  // namespace tarvella
