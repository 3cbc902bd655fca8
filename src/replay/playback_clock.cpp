/*
 * Runs the replay's frame clock for PlaybackClock, which owns a PlaybackState that other code only
 * reads. The clock steps playback speed through the ascending PLAYBACK_SPEEDS list, and each tick
 * applies a hold-to-seek move and then normal playback. seek and set_frame_count keep the position
 * within [0, n_frames - 1].
 */
#include "replay/playback_clock.h"

#include <algorithm>
#include <iterator>

#include "records/race_record.h"

namespace tarvella {

// The list is ascending, so the first entry above `speed` is the next faster one: 3.0 gives 4.0,
// and 256.0 gives absent.
std::optional<double> next_faster_speed(double speed) {
    for (double s : PLAYBACK_SPEEDS) {
        if (s > speed)
            return s;
    }
    return std::nullopt;
}

std::optional<double> next_slower_speed(double speed) {
    // Walking from the end finds the largest entry below `speed`: 3.0 gives 2.0, and 0.1 gives
    // absent.
    for (auto it = std::rbegin(PLAYBACK_SPEEDS); it != std::rend(PLAYBACK_SPEEDS); ++it) {
        if (*it < speed)
            return *it;
    }
    return std::nullopt;
}

int PlaybackState::frame_number() const {
    // With zero frames, `last` is 0 and the result is 0. The cast truncates, so 7.9 reads as frame
    // 7.
    const int last = std::max(0, n_frames - 1);
    return std::clamp(static_cast<int>(frame_index), 0, last);
}

PlaybackClock::PlaybackClock(int n_frames, double playback_speed) {
    s_.n_frames = std::max(0, n_frames);
    s_.playback_speed = valid_speed(playback_speed);
}

double PlaybackClock::valid_speed(double playback_speed) {
    for (double listed : PLAYBACK_SPEEDS) {
        if (listed == playback_speed)
            return playback_speed;
    }
    return 1.0;
}

const char* PlaybackClock::advance(double dt) {
    const double last_frame = std::max(0, s_.n_frames - 1);
    // Taken before anything moves, so the button reflects the hold state this tick started with.
    const char* lit = s_.lit_button();
    const double seek_frames = dt * FPS * seek_speed(s_.playback_speed);
    if (s_.seek_sign() < 0)
        s_.frame_index = std::max(0.0, s_.frame_index - seek_frames);
    else if (s_.seek_sign() > 0)
        s_.frame_index = std::min(last_frame, s_.frame_index + seek_frames);
    if (s_.paused)
        return lit;
    s_.frame_index += dt * FPS * s_.playback_speed;
    // Only passing n_frames snaps back. With 100 frames, 99.6 stays as it is (frame_number reads
    // 99), while 100.2 becomes 99.
    if (s_.frame_index >= s_.n_frames)
        s_.frame_index = last_frame;
    return lit;
}

void PlaybackClock::speed_up() {
    if (auto faster = next_faster_speed(s_.playback_speed))
        s_.playback_speed = *faster;
}

void PlaybackClock::speed_down() {
    if (auto slower = next_slower_speed(s_.playback_speed))
        s_.playback_speed = *slower;
}

void PlaybackClock::restart() {
    s_.frame_index = 0.0;
    s_.playback_speed = 1.0;
}

void PlaybackClock::set_frame_count(int n_frames) {
    s_.n_frames = std::max(0, n_frames);
    // seek clamps against s_.n_frames, so the new count has to be stored before it is called.
    seek(s_.frame_index);
}

void PlaybackClock::seek(double frame_index) {
    s_.frame_index =
        std::clamp(frame_index, 0.0, static_cast<double>(std::max(0, s_.n_frames - 1)));
}

}  // namespace tarvella
