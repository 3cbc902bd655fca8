#pragma once
// What the race window's HUD panels read. The window owns the replay and its
// state; panels get this const view in every call and answer presses with
// commands (replay/commands.h), which the window carries out.

#include <functional>
#include <map>
#include <string>

#include "replay/frame_view.h"
#include "replay/replay_state.h"
#include "replay/tower_view.h"

namespace tarvella {

// Borrowed from the window for the length of one call.
struct RacePanelView {
    int window_width = 0;                // pixels
    int window_height = 0;               // pixels
    const ReplayState* state = nullptr;  // clock, selection, view options
    const FrameView* frame = nullptr;    // the frame on screen
    bool has_weather = false;            // some frame of the race has a weather snapshot
    // Why a car retired, by driver code, when the data says; null: nothing known.
    const std::map<std::string, std::string, std::less<>>* retirement_reasons = nullptr;
    // The timing tower's rows for the frame on screen (running order); null
    // while the tower is not shown.
    const std::vector<TowerRow>* tower_rows = nullptr;

    int width() const { return window_width; }
    int height() const { return window_height; }
    // The playback as the picture sees it: behind the clock by the broadcast
    // delay (ReplayState::shown_playback).
    PlaybackState playback() const { return state->shown_playback(); }
};

}  // namespace tarvella
