/*
 * Hold transitions on a caller's pause flag: the first start saves it and every start pauses; the
 * flag returns only when the last held direction ends.
 */
#include "replay/hold_to_seek.h"

#include <algorithm>

namespace tarvella {

// Speed 0.5 gives 3.0 and speed 4 gives 12: the floor of 1 keeps slow playback from slowing the
// seek.
double hold_seek_speed(double playback_speed) {
    return 3.0 * std::max(1.0, playback_speed);
}

void HoldState::start_hold(HoldDirection direction, bool& paused) {
    if (!holding())
        was_paused_before_hold = paused;
    (direction == HoldDirection::Forward ? is_forwarding : is_rewinding) = true;
    paused = true;
}

void HoldState::end_hold(HoldDirection direction, bool& paused) {
    bool& held = direction == HoldDirection::Forward ? is_forwarding : is_rewinding;
    if (!held)
        return;
    held = false;
    if (!holding())
        paused = was_paused_before_hold;
}

void HoldState::end_all_holds(bool& paused) {
    if (!holding())
        return;
    is_rewinding = false;
    is_forwarding = false;
    paused = was_paused_before_hold;
}

}  // namespace tarvella
