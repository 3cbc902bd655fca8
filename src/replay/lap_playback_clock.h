#pragma once
// The clock of one qualifying lap, driven tick by tick: the playback time in
// lap seconds, the frame on show (the last frame whose time is not after the
// playback time), pause, speed and hold-to-seek. Qt-free; the qualifying
// window owns one and is its only writer.
//
// Units: seconds of lap time (the frames' own t values); speed is a factor
// on real time. Thread: the window's UI thread only.

#include <optional>
#include <vector>

#include "replay/hold_to_seek.h"

namespace tarvella {

class LapPlaybackClock {
  public:
    using Direction = HoldDirection;

    static constexpr double kMaxSpeed = 1024.0;
    static constexpr double kMinSpeed = 0.1;

    // A hold moves at three times the playback speed, never below 3 lap
    // seconds per second.
    static double seek_speed(double playback_speed) { return hold_seek_speed(playback_speed); }

    // A new lap starts playing at once from its first frame at speed 1.0.
    // `frame_times` ascend; the last is the official lap time. An empty list
    // gives a lap that never plays.
    void load(std::vector<double> frame_times);
    // No lap: every tick does nothing.
    void clear();

    // One update tick of dt real seconds. Returns "rewind" or "forward" while
    // a hold moves the lap (the controls bar lights that button), else none.
    // Reaching the last frame pauses.
    std::optional<const char*> advance(double dt);

    void toggle_pause() { paused_ = !paused_; }
    // Hold-to-seek (hold_to_seek.h): a hold pauses; the pause state from
    // before comes back once no hold is left. A mouse release ends every hold.
    void start_hold(Direction direction) { hold_.start_hold(direction, paused_); }
    void end_hold(Direction direction) { hold_.end_hold(direction, paused_); }
    void end_all_holds() { hold_.end_all_holds(paused_); }

    // Doubles the speed up to kMaxSpeed; false (and nothing changes) at the top.
    bool speed_up();
    // Halves the speed, not below kMinSpeed.
    void speed_down();
    void set_speed(double speed) { playback_speed_ = speed; }
    // Frame 0, paused, speed 1.0.
    void restart();

    bool has_lap() const { return loaded_; }
    // A lap with at least one frame is shown on its last frame.
    bool is_complete() const;
    int frame_index() const { return frame_index_; }
    int n_frames() const { return static_cast<int>(times_.size()); }
    double play_time() const { return play_time_; }
    double play_start_t() const { return play_start_t_; }
    bool paused() const { return paused_; }
    double playback_speed() const { return playback_speed_; }
    bool is_rewinding() const { return hold_.is_rewinding; }
    bool is_forwarding() const { return hold_.is_forwarding; }
    bool holding() const { return hold_.holding(); }

  private:
    void place_frame();

    bool loaded_ = false;
    std::vector<double> times_;
    double play_time_ = 0.0;
    double play_start_t_ = 0.0;
    int frame_index_ = 0;
    bool paused_ = true;
    double playback_speed_ = 1.0;
    HoldState hold_;
};

}  // namespace tarvella
