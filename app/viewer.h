#pragma once
// The viewer mode: loads one session, prepares its replay data, picks the
// reference lap for the track map and opens the replay window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "interfaces/run_race_replay.h"
#include "timing/session.h"

namespace tarvella {

struct ViewerOptions {
    int year = 2025;
    int round_number = 12;
    double playback_speed = 1.0;
    std::string session_type = "R";  // "R", "S", "Q" or "SQ"
    bool visible_hud = true;
    std::optional<std::filesystem::path> ready_file;
    bool refresh_data = false;  // rebuild the computed-data file
    bool spoiler_safe = false;  // --spoiler-safe; the spoiler_safe setting also turns it on
};

// Runs the viewer until its window is closed and returns the exit status:
// 0 after the window closed, or when no reference lap exists (nothing to
// draw, said on standard output); 1 when the session kind cannot be replayed
// by this build. Errors of the timing service and of the data preparation are
// not caught here.
int run_viewer(const ViewerOptions& options);

// --- Pure pieces of the viewer flow ---

// "Loaded session: {EventName} - {RoundNumber} - {session_type}".
std::string loaded_session_line(const timing::Session& session, const std::string& session_type);

// "July 06, 2025"; "" when the event has no date.
std::string format_event_date(const std::optional<timing::DateTime>& date);

SessionInfo make_session_info(const timing::Session& session, int year, int round_number);

// "{EventName} - Sprint" for "S", "{EventName} - Race" otherwise.
std::string race_title(const timing::Session& session, const std::string& session_type);

// "{EventName} - Sprint Qualifying" for "SQ", "{EventName} - Qualifying Results" otherwise.
std::string qualifying_title(const timing::Session& session, const std::string& session_type);

// The reference lap for the track map: the fastest lap of the round's
// qualifying (from `load_qualifying`) when its telemetry has a DRS column,
// else the replayed session's fastest lap; absent when neither exists.
// Prints which one it took, and why the qualifying lap was not used.
std::optional<timing::Telemetry> choose_reference_lap(
    const timing::Session& session,
    const std::function<std::shared_ptr<const timing::Session>()>& load_qualifying);

}  // namespace tarvella
