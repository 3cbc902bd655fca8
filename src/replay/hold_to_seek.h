#pragma once
// Hold-to-seek, the one rule both replay clocks follow (the race's frame
// clock and the qualifying lap clock): while a seek key or button is held
// the replay pauses and moves at seek_speed; releasing the last hold brings
// back the pause state from before the first one. Rewinding wins when both
// are held. No Qt, one thread (the clock's owner).

#include "replay/commands.h"

namespace tarvella {

// A hold moves at three times the playback speed, never below three times
// real time. A factor on real time, like the playback speed.
double hold_seek_speed(double playback_speed);

struct HoldState {
    bool is_rewinding = false;
    bool is_forwarding = false;
    bool was_paused_before_hold = false;

    bool holding() const { return is_rewinding || is_forwarding; }

    // Starts a hold: saves the pause state (unless a hold is already running,
    // so a second hold cannot save the hold's own pause), pauses playback.
    void start_hold(HoldDirection direction, bool& paused);
    // Release of one hold's key or button: ends that hold; the saved pause
    // state comes back once no hold is left. A release without its press
    // (focus came back mid-hold) changes nothing.
    void end_hold(HoldDirection direction, bool& paused);
    // Any mouse release, and loss of focus: ends every hold.
    void end_all_holds(bool& paused);

    // Which way a hold moves the replay now: -1 rewinding, +1 forwarding,
    // 0 without a hold.
    int seek_sign() const { return is_rewinding ? -1 : is_forwarding ? 1 : 0; }
    // The controls-bar button a hold keeps lit: "rewind", "forward" or nullptr.
    const char* lit_button() const {
        return is_rewinding ? "rewind" : is_forwarding ? "forward" : nullptr;
    }
};

}  // namespace tarvella
