/*
 * Keeps a lap's playback time and turns it into a frame index each tick: advance moves the time by
 * hold or play speed, clamps it into the frame times, then place_frame picks the frame. The hold
 * state writes the clock's own pause flag, so a hold pauses playback yet still moves time.
 */
#include "replay/lap_playback_clock.h"

#include <algorithm>

namespace tarvella {

void LapPlaybackClock::load(std::vector<double> frame_times) {
    loaded_ = true;
    times_ = std::move(frame_times);
    play_start_t_ = times_.empty() ? 0.0 : times_.front();
    play_time_ = play_start_t_;
    frame_index_ = 0;
    paused_ = false;
    playback_speed_ = 1.0;
}

void LapPlaybackClock::clear() {
    loaded_ = false;
    times_.clear();
}

std::optional<const char*> LapPlaybackClock::advance(double dt) {
    if (!loaded_)
        return std::nullopt;
    std::optional<const char*> lit;
    if (hold_.holding()) {
        // A hold moves even while paused, since start_hold set the pause flag; at speed 1 a
        // one-second tick rewinds 3 lap seconds.
        play_time_ += hold_.seek_sign() * dt * seek_speed(playback_speed_);
        lit = hold_.lit_button();
    } else if (paused_) {
        return std::nullopt;
    } else {
        play_time_ += dt * playback_speed_;
    }
    if (times_.empty()) {
        paused_ = true;
        return lit;
    }
    // A hold past either end stays at that end instead of running on, so
    // turning round moves the lap at once.
    play_time_ = std::clamp(play_time_, times_.front(), times_.back());
    place_frame();
    if (frame_index_ >= n_frames() - 1)
        paused_ = true;
    return lit;
}

void LapPlaybackClock::place_frame() {
    const auto after = std::upper_bound(times_.begin(), times_.end(), play_time_);
    const auto count = static_cast<int>(after - times_.begin());
    // Times 0, 1.5, 3 and play time 2.0: upper_bound lands on index 2, so frame 1 is shown; the
    // clamp guards a count of 0.
    frame_index_ = std::clamp(count - 1, 0, n_frames() - 1);
}

bool LapPlaybackClock::speed_up() {
    if (playback_speed_ >= kMaxSpeed)
        return false;
    playback_speed_ *= 2.0;
    return true;
}

void LapPlaybackClock::speed_down() {
    playback_speed_ = std::max(kMinSpeed, playback_speed_ / 2.0);
}

void LapPlaybackClock::restart() {
    frame_index_ = 0;
    play_time_ = play_start_t_;
    playback_speed_ = 1.0;
    paused_ = true;
}

bool LapPlaybackClock::is_complete() const {
    return loaded_ && !times_.empty() && frame_index_ >= n_frames() - 1;
}

}  // namespace tarvella
