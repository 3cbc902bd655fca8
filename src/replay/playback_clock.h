#pragma once
// The replay's frame clock and hold-to-seek, driven tick by tick. It owns the
// playback state; everybody else reads it through state() and changes it
// through the operations below (the window applies panel commands here).
// Single thread (the window's). No Qt.

#include <algorithm>
#include <optional>

#include "replay/commands.h"
#include "replay/hold_to_seek.h"

namespace tarvella {

inline constexpr double PLAYBACK_SPEEDS[] = {0.1, 0.2,  0.5,  1.0,  2.0,   4.0,
                                             8.0, 16.0, 32.0, 64.0, 128.0, 256.0};

// Next listed speed above / below `speed` (also for speeds not in the list),
// or absent at the ends of the list.
std::optional<double> next_faster_speed(double speed);
std::optional<double> next_slower_speed(double speed);

// The hold flags (is_rewinding, is_forwarding, holding()) come from HoldState.
struct PlaybackState : HoldState {
    double frame_index = 0.0;  // fractional playback position, frames
    int n_frames = 0;
    bool paused = false;
    double playback_speed = 1.0;

    // min(int(frame_index), n_frames - 1), never below 0.
    int frame_number() const;
};

class PlaybackClock {
  public:
    using Direction = HoldDirection;

    PlaybackClock() = default;
    // `playback_speed` is kept when listed in PLAYBACK_SPEEDS, else 1.0.
    explicit PlaybackClock(int n_frames, double playback_speed = 1.0);

    const PlaybackState& state() const { return s_; }

    // A hold moves at three times the playback speed, never below 3x real time.
    static double seek_speed(double playback_speed) { return hold_seek_speed(playback_speed); }
    // The speed itself when it is one of PLAYBACK_SPEEDS, else 1.0.
    static double valid_speed(double playback_speed);

    // One update tick of dt seconds. Returns the controls-bar button a hold
    // keeps lit ("rewind" or "forward"), or nullptr. Rewinding wins over
    // forwarding; normal playback stops at the last frame without pausing.
    const char* advance(double dt);

    void toggle_pause() { s_.paused = !s_.paused; }
    void set_paused(bool paused) { s_.paused = paused; }
    // Hold-to-seek (hold_to_seek.h).
    void start_hold(Direction direction) { s_.start_hold(direction, s_.paused); }
    void end_hold(Direction direction) { s_.end_hold(direction, s_.paused); }
    void end_all_holds() { s_.end_all_holds(s_.paused); }

    // Next listed speed up/down; stays put at the ends of the list.
    void speed_up();
    void speed_down();
    void set_speed(double speed) { s_.playback_speed = speed; }
    // Back to frame 0 at speed 1.0; the pause state is kept.
    void restart();
    // Jumps to a frame, clamped to [0, n_frames - 1].
    void seek(double frame_index);
    // The clock's range becomes [0, n_frames - 1]; the position is kept,
    // clamped into the new range.
    void set_frame_count(int n_frames);

  private:
    PlaybackState s_;
};

}  // namespace tarvella
