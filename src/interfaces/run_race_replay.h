#pragma once
// Opens the race window for a prepared race record and runs the event loop
// until the window is closed.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "f1_data/race_record.h"
#include "lib/reporter.h"
#include "timing/session.h"
#include "ui_components/session_info.h"

namespace tarvella {

struct RaceReplayArgs {
    std::vector<Frame> frames;  // at least one
    std::vector<TrackStatusRecord> track_statuses;
    timing::Telemetry example_lap;     // reference lap: X, Y, DRS
    std::vector<std::string> drivers;  // driver numbers
    std::string title;
    double playback_speed = 1.0;
    std::optional<std::map<std::string, Rgb>> driver_colors;
    double circuit_rotation = 0.0;  // degrees
    std::optional<int> total_laps;
    bool visible_hud = true;
    std::optional<std::filesystem::path> ready_file;
    std::optional<SessionInfo> session_info;
    std::shared_ptr<const timing::Session> session;  // for the tyre model; may be null
    std::optional<std::map<int, int>> max_tyre_life;
    std::vector<RaceControlRecord> race_control_messages;  // in time order
    Reporter report;            // start-up lines of the window; empty: standard output
    bool spoiler_safe = false;  // show nothing of the race's future
};

class TarvellaWindow;

// The race window for these arguments, with no host attached (the ready file
// is not used): the on-screen replay and the windowless exports draw the same
// window. Needs a QGuiApplication to exist.
std::unique_ptr<TarvellaWindow> make_race_window(RaceReplayArgs args);

// Needs a QGuiApplication (or QApplication) to exist. Writes "ready" to the
// ready file once the window is built (failures ignored), then runs the event
// loop; returns when the window has been closed.
void run_race_replay(RaceReplayArgs args);

}  // namespace tarvella
