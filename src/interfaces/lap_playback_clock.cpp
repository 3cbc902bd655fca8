/*
 * Keeps a lap replay's play time and frame index over a list of frame times and moves them one
 * tick at a time in advance(). load() resets the time, frame, speed and pause state. A hold pauses
 * normal play and moves the time at seek speed. When the last hold ends, the pause state saved at
 * its start comes back. place_frame() maps the play time to the last frame whose time is not after
 * it, which needs the times in ascending order.
 */
#include "interfaces/lap_playback_clock.h"

#include <algorithm>

namespace tarvella {

double LapPlaybackClock::seek_speed(double playback_speed) {
    // Example: speed 0.5 gives 3.0 and speed 4 gives 12.0.
    return 3.0 * std::max(1.0, playback_speed);
}

void LapPlaybackClock::load(std::vector<double> frame_times) {
    // A fresh load plays unpaused at speed 1.0 from the first frame time, or from 0.0 when the
    // list is empty.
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
    // Only the flag and the times are dropped; advance() returns at once until the next load().
    times_.clear();
}

std::optional<const char*> LapPlaybackClock::advance(double dt) {
    if (!loaded_)
        return std::nullopt;
    std::optional<const char*> lit;
    if (is_rewinding_) {
        play_time_ -= dt * seek_speed(playback_speed_);
        lit = "rewind";
    } else if (is_forwarding_) {
        play_time_ += dt * seek_speed(playback_speed_);
        lit = "forward";
    } else if (paused_) {
        return std::nullopt;
    } else {
        play_time_ += dt * playback_speed_;
    }
    // With no frames there is nothing to clamp to, so the clock pauses and the play time is left
    // as moved.
    if (times_.empty()) {
        paused_ = true;
        return lit;
    }
    // A hold past either end stays at that end instead of running on, so
    // turning round moves the lap at once.
    play_time_ = std::clamp(play_time_, times_.front(), times_.back());
    place_frame();
    // Reaching the last frame pauses the clock, so later ticks of normal play return early and
    // is_complete() holds.
    if (frame_index_ >= n_frames() - 1)
        paused_ = true;
    return lit;
}

void LapPlaybackClock::place_frame() {
    // Counts the times not after play_time_. With times {0, 1, 2} at 1.5 the count is 2, so the
    // frame is 1. A time before the first frame gives -1, which the clamp turns into 0.
    const auto after = std::upper_bound(times_.begin(), times_.end(), play_time_);
    const auto count = static_cast<int>(after - times_.begin());
    frame_index_ = std::clamp(count - 1, 0, n_frames() - 1);
}

void LapPlaybackClock::start_hold(Direction direction) {
    // Only the first of overlapping holds saves the state, so the hold's own pause is never saved.
    if (!holding())
        was_paused_before_hold_ = paused_;
    (direction == Direction::Forward ? is_forwarding_ : is_rewinding_) = true;
    paused_ = true;
}

void LapPlaybackClock::end_hold(Direction direction) {
    bool& held = direction == Direction::Forward ? is_forwarding_ : is_rewinding_;
    if (!held)
        return;  // a release without its press
    held = false;
    if (!holding())
        paused_ = was_paused_before_hold_;
}

void LapPlaybackClock::end_all_holds() {
    if (!holding())
        return;
    is_rewinding_ = false;
    is_forwarding_ = false;
    paused_ = was_paused_before_hold_;
}

bool LapPlaybackClock::speed_up() {
    // The check comes before doubling, and false tells the caller the speed stayed the same.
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
    // A restart always leaves the clock paused, whatever the state was before.
    paused_ = true;
}

bool LapPlaybackClock::is_complete() const {
    return loaded_ && !times_.empty() && frame_index_ >= n_frames() - 1;
}

}  // namespace tarvella
