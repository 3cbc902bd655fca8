/*
 * Keeps the playback clock, the driver selection and the view options in step with commands,
 * offsetting the clock by the broadcast delay. The clock counts the record's frames plus the delay
 * frames, and each reader of the picture takes the delay off again and clamps into the record.
 * Seeks add the delay on the way in, so a seek names a picture frame. Changing the delay or the
 * record's length recomputes the clock's frame count through set_frame_count. apply dispatches
 * each command alternative, and button_lit_by maps commands to the button they light.
 */
#include "replay/replay_state.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "records/race_record.h"
#include "replay/broadcast_delay.h"

namespace tarvella {

bool Selection::contains(std::string_view code) const {
    return std::find(drivers_.begin(), drivers_.end(), code) != drivers_.end();
}

std::optional<std::string> Selection::last() const {
    if (drivers_.empty())
        return std::nullopt;
    return drivers_.back();
}

// With extend, a click toggles the code in or out and leaves the others in their order. Without
// it, clicking the sole selected driver clears the selection, and any other click replaces it with
// that driver alone; e.g. a plain click on A with {A, B} gives {A}, and a second plain click on A
// gives {}.
void Selection::click(const std::string& code, bool extend) {
    if (extend) {
        const auto it = std::find(drivers_.begin(), drivers_.end(), code);
        if (it != drivers_.end())
            drivers_.erase(it);
        else
            drivers_.push_back(code);
    } else if (drivers_.size() == 1 && drivers_.front() == code) {
        drivers_.clear();
    } else {
        drivers_ = {code};
    }
}

int ReplayState::delay_frames() const {
    // The delay in seconds becomes whole frames at FPS, rounded to the nearest frame with halves
    // away from zero.
    return static_cast<int>(std::lround(broadcast_delay_ * FPS));
}

int ReplayState::shown_frame_number() const {
    // The max keeps last at 0 for an empty record, so the clamp's range is never inverted.
    const int last = std::max(0, n_record_frames_ - 1);
    // While the clock frame is below the delay the picture holds at frame 0; e.g. with a 25-frame
    // delay, clock frame 10 shows frame 0 and clock frame 40 shows frame 15.
    return std::clamp(clock_.state().frame_number() - delay_frames(), 0, last);
}

PlaybackState ReplayState::shown_playback() const {
    PlaybackState shown = clock_.state();
    // The copy reports the record's length, not the clock's padded one, so the progress bar and
    // moment jumps measure over the record.
    shown.n_frames = n_record_frames_;
    shown.frame_index = std::clamp(shown.frame_index - delay_frames(), 0.0,
                                   static_cast<double>(std::max(0, n_record_frames_ - 1)));
    return shown;
}

void ReplayState::set_frame_count(int n_frames) {
    n_record_frames_ = std::max(0, n_frames);
    // The clock's length is the record's frames plus the delay frames; e.g. 1000 frames with a
    // 50-frame delay gives the clock 1050, so the picture still reaches frame 999. An empty record
    // gets no padding and leaves the clock at 0 frames.
    clock_.set_frame_count(n_record_frames_ + (n_record_frames_ > 0 ? delay_frames() : 0));
}

void ReplayState::set_broadcast_delay(double seconds) {
    // The delay is clamped first; the frame count is then redone because the clock's padding
    // depends on the delay.
    broadcast_delay_ = replay::clamp_delay(seconds);
    set_frame_count(n_record_frames_);
}

bool ReplayState::apply(const Command& command) {
    return std::visit(
        [this](const auto& c) -> bool {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, command::Seek>) {
                // Adding the delay turns the picture frame into a clock frame, so the shown frame
                // becomes the one asked for, apart from clamping at the ends.
                clock_.seek(c.frame_index + delay_frames());
            } else if constexpr (std::is_same_v<T, command::TogglePause>) {
                clock_.toggle_pause();
            } else if constexpr (std::is_same_v<T, command::StartHold>) {
                clock_.start_hold(c.direction);
            } else if constexpr (std::is_same_v<T, command::EndHold>) {
                clock_.end_hold(c.direction);
            } else if constexpr (std::is_same_v<T, command::EndAllHolds>) {
                clock_.end_all_holds();
            } else if constexpr (std::is_same_v<T, command::SpeedUp>) {
                clock_.speed_up();
            } else if constexpr (std::is_same_v<T, command::SpeedDown>) {
                clock_.speed_down();
            } else if constexpr (std::is_same_v<T, command::SetSpeed>) {
                clock_.set_speed(c.speed);
            } else if constexpr (std::is_same_v<T, command::Restart>) {
                clock_.restart();
                // restart leaves the pause state to the clock; play unpauses it afterwards.
                if (c.play)
                    clock_.set_paused(false);
            } else if constexpr (std::is_same_v<T, command::ClickDriver>) {
                selection_.click(c.code, c.extend);
            } else if constexpr (std::is_same_v<T, command::ClearSelection>) {
                selection_.clear();
            } else if constexpr (std::is_same_v<T, command::SetGapMode>) {
                view_.gap_mode = c.mode;
            } else if constexpr (std::is_same_v<T, command::ToggleDrsZones>) {
                view_.show_drs_zones = !view_.show_drs_zones;
            } else if constexpr (std::is_same_v<T, command::ToggleDriverLabels>) {
                view_.show_driver_labels = !view_.show_driver_labels;
            } else if constexpr (std::is_same_v<T, command::TogglePitGhost>) {
                view_.show_pit_ghost = !view_.show_pit_ghost;
            } else if constexpr (std::is_same_v<T, command::SetBroadcastDelay>) {
                set_broadcast_delay(c.seconds);
            } else if constexpr (std::is_same_v<T, command::NudgeBroadcastDelay>) {
                set_broadcast_delay(replay::nudged_delay(broadcast_delay_, c.step));
            } else if constexpr (std::is_same_v<T, command::SetLeaderboardMode>) {
                view_.leaderboard_mode = c.mode;
            } else if constexpr (std::is_same_v<T, command::GrowFrames>) {
                // The count only grows: a value below the current count is ignored, so this
                // command never shrinks the record.
                set_frame_count(std::max(n_record_frames_, c.n_frames));
            } else {
                // A command type that reaches this branch fails to compile unless it is
                // ToggleHelp, so each new command must get a branch of its own or be ToggleHelp.
                static_assert(std::is_same_v<T, command::ToggleHelp>);
                return false;
            }
            return true;
        },
        command);
}

const char* button_lit_by(const Command& command) {
    return std::visit(
        [](const auto& c) -> const char* {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, command::TogglePause>)
                return "play_pause";
            if constexpr (std::is_same_v<T, command::StartHold>)
                return c.direction == HoldDirection::Forward ? "forward" : "rewind";
            if constexpr (std::is_same_v<T, command::Restart>)
                return "rewind";
            if constexpr (std::is_same_v<T, command::SpeedUp>)
                return "speed_increase";
            if constexpr (std::is_same_v<T, command::SpeedDown>)
                return "speed_decrease";
            // Commands with no button, such as Seek or ClickDriver, give nullptr.
            return nullptr;
        },
        command);
}

}  // namespace tarvella
