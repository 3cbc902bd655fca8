#pragma once
// What the race window keeps while it follows a live session (the link the
// frames come through, what the link last said); the window's live part is
// in race_live.cpp. A replay of a past session has none.

#include <memory>
#include <optional>

#include "replay/live_edge.h"

namespace tarvella {

// The room the live badge needs beside the lap text at its widest (an hour
// behind, with the key back to live), pixels.
double live_badge_room();

struct RaceLive {
    std::shared_ptr<replay::LiveLink> link;
    replay::LiveConnection connection = replay::LiveConnection::connecting;
    bool car_positions = true;
    std::optional<int> joined_lap;
    bool end_told = false;  // the session's end was said (replay::live_end_text)
};

}  // namespace tarvella
